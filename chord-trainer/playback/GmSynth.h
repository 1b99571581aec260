// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Limiter.h"

namespace triadora {

// A FluidSynth instance with a General MIDI soundfont, the acoustic grand on
// channels 1 and 2, rendered by hand through a limiter. One thread at a time:
// FluidSynth's own API lock is off, so the audio thread that renders it never waits
// on another; hand it over between threads with a release/acquire pair.
// Enough voices for a pedal held through fast playing on one channel and a chord on
// the other; should they run out, the first channel's voices are the last taken.
class GmSynth {
public:
    static constexpr int RenderBlockFrames = 64;
    static constexpr int Polyphony = 256;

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
    // The sustain pedal of a channel: while down, released keys ring on.
    void Sustain(int channel, bool down);
    // Every key of the channel released, and its pedal lifted: they ring out.
    void ReleaseAll(int channel);
    // Every voice of the channel (-1: of every channel) stops at once, without its release.
    void AllSoundsOff(int channel = -1);
    // Interleaved stereo floats, in blocks small enough that a note-on waits for
    // at most one block, kept under Limiter::Ceiling.
    void Render(float* stereo, int frames);

    const std::filesystem::path& Soundfont() const { return soundfont_; }
    const Limiter::Stats& LimiterSeen() const { return limiter_.Seen(); }
    // For tests: the voices sounding on a channel now.
    int VoicesOn(int channel);

private:
    struct Handles;
    GmSynth(std::unique_ptr<Handles> handles, std::filesystem::path soundfont, int sampleRate);

    std::unique_ptr<Handles> handles_;
    std::filesystem::path soundfont_;
    Limiter limiter_;
};

}  // namespace triadora
