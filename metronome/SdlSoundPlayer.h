#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "SoundPlayer.h"

namespace metronome {

class LoopMixer;

// Loops the embedded WAVE resources (":/wave/<number>.wav") on the default SDL2 audio
// device; without a device, requests do nothing. A start request opens the device if it is
// closed. A stop pauses it once control returns to the event loop, and closes it when no
// start has come for `closeAfter`: SDL keeps feeding a paused device silence, which costs
// CPU, while a start right after a stop, or a switch, finds the device open and sounds
// from the next buffer.
class SdlSoundPlayer final : public SoundPlayer {
  public:
    struct Device {
        int rate;
        int channels;
        int bufferFrames;
    };

    explicit SdlSoundPlayer(std::chrono::milliseconds closeAfter = std::chrono::seconds(3));
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void Play(int resourceNumber) override;
    void Stop() override;

    // Opens the device ahead of a request (for measuring).
    void Prepare();

    std::optional<Device> OpenDevice() const;
    // Null while the device is closed.
    const LoopMixer* Mixer() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace metronome
