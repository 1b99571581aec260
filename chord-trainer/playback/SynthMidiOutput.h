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
// Open() returns at once: the sound device opens and the soundfont loads on a background
// thread, and the first Send waits for both and reports what failed.
class SynthMidiOutput : public MidiOutput {
public:
    static constexpr int SampleRate = 48000;
    static constexpr int BufferFrames = 256;

    explicit SynthMidiOutput(std::vector<std::filesystem::path> soundfonts = DefaultSoundfontPaths());
    ~SynthMidiOutput() override;
    SynthMidiOutput(const SynthMidiOutput&) = delete;
    SynthMidiOutput& operator=(const SynthMidiOutput&) = delete;

    bool Open() override;
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void Close() override;

    // Waits for the soundfont; false when the output cannot play (see ErrorText).
    bool WaitReady();
    // Why the output cannot play, in Russian; empty while nothing has failed.
    const std::string& ErrorText() const;
    // The soundfont in use, once loaded.
    std::filesystem::path Soundfont() const;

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
