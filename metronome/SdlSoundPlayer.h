#pragma once

#include <memory>
#include <optional>

#include "SoundPlayer.h"

namespace metronome {

class LoopMixer;

// Loops the embedded WAVE resources (":/wave/<number>.wav") on the default SDL2 audio
// device. The device is opened once, at the first request or at Prepare(); without one,
// requests do nothing. While stopped the device is paused once control returns to the
// event loop, so an idle metronome costs no mixing.
class SdlSoundPlayer final : public SoundPlayer {
  public:
    struct Device {
        int rate;
        int channels;
        int bufferFrames;
    };

    SdlSoundPlayer();
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void Play(int resourceNumber) override;
    void Stop() override;

    // Opens the device ahead of the first request so that it starts without delay.
    void Prepare();

    std::optional<Device> OpenDevice() const;
    // Null until the device is open.
    const LoopMixer* Mixer() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace metronome
