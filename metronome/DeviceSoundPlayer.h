// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "SoundPlayer.h"

namespace metronome {

class LoopMixer;

// Loops a tempo's bar (BuildBarWave) or the tone (BuildWave) on the program's sound stream
// (suite::SoundDevice: the desktop's sound server, or SDL's device); without a device, requests
// do nothing. A start request resumes the stream, paused on the server since the window came
// up, and drops what the server held, so the first beat sounds one server cycle later; a stop
// pauses it (SDL: closes it) once control returns to the event loop and `closeAfter` has
// passed without a start, so an idle metronome costs nothing and lets the server sleep. A
// switch (a stop followed at once by a start) keeps the stream and sounds the new loop from
// the next buffer. Every request returns at once, and a stream lost with its sound server
// comes back by itself while the loop is wanted.
//
// Threads: every method on the window's thread. The loop reaches the audio thread through
// LoopMixer's lock-free hand-off, and NextBeat reads the device's heard position and the
// mixer's counters, both lock-free; see suite::SoundDevice for the threads behind it.
class DeviceSoundPlayer final : public SoundPlayer {
  public:
    struct Device {
        int rate;
        int channels;
        int bufferFrames;
    };

    // A device buffer of 2048 frames (43 ms at 48 kHz): the server holds enough to ride out a
    // busy machine, even while its own main thread waits for a core, and a fresh stream still
    // sounds as soon as the server takes its first buffer.
    static constexpr int kBufferFrames = 2048;

    explicit DeviceSoundPlayer(std::chrono::milliseconds closeAfter = std::chrono::milliseconds(0));
    ~DeviceSoundPlayer() override;
    DeviceSoundPlayer(const DeviceSoundPlayer&) = delete;
    DeviceSoundPlayer& operator=(const DeviceSoundPlayer&) = delete;

    using SoundPlayer::Play;
    void Play(int resourceNumber, const Bar& bar) override;
    void Stop() override;
    // From where the device says the listener is and where the mixer began the bar.
    std::optional<HeardBeat> NextBeat(std::chrono::steady_clock::time_point after) const override;

    // Holds the device open ahead of a request and waits for it (for measuring). Not
    // SoundDevice::Prepare, which only readies a paused stream and returns at once.
    void OpenAndWait();
    // Waits up to `limit` for the device to open or to close (for tests and measuring).
    bool WaitOpen(std::chrono::milliseconds limit) const;
    bool WaitClosed(std::chrono::milliseconds limit) const;

    std::optional<Device> OpenDevice() const;
    // Null while the device is closed.
    const LoopMixer* Mixer() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace metronome
