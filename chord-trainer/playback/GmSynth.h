// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace triadora {

// A FluidSynth instance with a General MIDI soundfont, the acoustic grand on
// channel 1, rendered by hand. One thread at a time: FluidSynth's own API lock is
// off, so the audio thread that renders it never waits on another; hand it over
// between threads with a release/acquire pair.
class GmSynth {
public:
    static constexpr int RenderBlockFrames = 64;

    // The first soundfont of the list that exists, reads and is a SoundFont. On
    // failure returns null and error names the cause in Russian.
    static std::unique_ptr<GmSynth> Load(const std::vector<std::filesystem::path>& soundfonts,
                                         int sampleRate, std::string& error);
    ~GmSynth();
    GmSynth(const GmSynth&) = delete;
    GmSynth& operator=(const GmSynth&) = delete;

    // False if the synth refused the note (a key beyond 127, say).
    bool NoteOn(int channel, int key, int velocity);
    void NoteOff(int channel, int key);
    // Every voice of every channel stops at once, without its release.
    void AllSoundsOff();
    // Interleaved stereo floats, in blocks small enough that a note-on waits for
    // at most one block, clamped to -1..1.
    void Render(float* stereo, int frames);

    const std::filesystem::path& Soundfont() const { return soundfont_; }

private:
    struct Handles;
    explicit GmSynth(std::unique_ptr<Handles> handles, std::filesystem::path soundfont);

    std::unique_ptr<Handles> handles_;
    std::filesystem::path soundfont_;
};

}  // namespace triadora
