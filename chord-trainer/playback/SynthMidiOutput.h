// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MidiOutput.h"

namespace triadora {

// The built-in General MIDI synth: FluidSynth rendered in the SDL audio callback.
// Open() returns at once: the soundfont loads on a background thread. A sound stream opens at
// the first note of a chord and closes once the sound has died away, on a thread of its own;
// there are two synths, each with its stream, and a chord goes to the silent one, so it never
// waits behind the sound still queued for the last chord's release. The first note-on of a
// chord waits a tenth of a second at most for the device (a server that is slow or hung is an
// error the student sees, not a frozen window), and a soundfont or a device that failed is
// tried again at the next note.
class SynthMidiOutput : public MidiOutput {
public:
    static constexpr int SampleRate = 48000;
    // 43 ms: enough for the server to ride out a busy machine without a gap in the chord. The
    // stream opens afresh at a note after silence, so the first note does not wait for it.
    static constexpr int BufferFrames = 2048;
    // The longest a note waits on the user-interface thread for the sound device, and for the
    // soundfont still loading from disk at the first note right after the start.
    static constexpr std::chrono::milliseconds DeviceWait{100};
    static constexpr std::chrono::milliseconds SoundfontWait{1000};
    // The stream closes when the release has stayed below -80 dBFS this long after the last
    // note-off, about 0.7 s after it: a note after that starts a fresh stream, with no queue.
    static constexpr std::chrono::milliseconds QuietClose{100};

    explicit SynthMidiOutput(std::vector<std::filesystem::path> soundfonts = DefaultSoundfontPaths());
    ~SynthMidiOutput() override;
    SynthMidiOutput(const SynthMidiOutput&) = delete;
    SynthMidiOutput& operator=(const SynthMidiOutput&) = delete;

    bool Open() override;
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void Flush() override;
    void Close() override;

    // For tests and measuring, without a time limit: waits for the soundfont and opens a
    // stream once, closing it again; false when the output cannot play (see ErrorText).
    bool WaitReady();
    // Why the output cannot play, in Russian; empty while nothing has failed.
    const std::string& ErrorText() const;
    // The soundfont in use, once loaded.
    std::filesystem::path Soundfont() const;
    // How many of the two sound streams are open now.
    int OpenStreams() const;

    // From the last note-on sent while the synth was silent to the first audible
    // sample handed to the device: wall time and frames rendered in between.
    struct Onset {
        std::chrono::nanoseconds Delay{};
        std::int64_t Frames = 0;
        std::int64_t Count = 0;  // onsets measured since Open
    };
    std::optional<Onset> LastOnset() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace triadora
