// SPDX-License-Identifier: GPL-3.0-or-later
// How loud the built-in synth gets, with each Debian soundfont: chords of "Послушать" and what a
// keyboard plays, rendered offline as the audio thread renders them. For each: the peak the synth
// made (what was clipped at full scale before the limiter), the peak that leaves the limiter,
// and how much of the sound the limiter turned down.
//   synth_headroom [soundfont...]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "GmSynth.h"

namespace {

constexpr int Rate = 48000;

struct Case {
    const char* name;
    int channel;  // 0 "Послушать", 1 a keyboard
    std::vector<int> keys;
    int velocity;
    int spacingMs;  // between the keys' note-ons; 0 a chord
    bool pedal;
};

double Db(double x) {
    return x > 0.0 ? 20.0 * std::log10(x) : -200.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> soundfonts;
    for (int i = 1; i < argc; ++i) soundfonts.emplace_back(argv[i]);
    if (soundfonts.empty())
        soundfonts = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    const std::vector<Case> cases = {
        {"\"Послушать\", C-E-G at 64", 0, {60, 64, 67}, 64, 0, false},
        {"\"Послушать\", a wide chord at 64", 0, {36, 48, 52, 55, 60}, 64, 0, false},
        {"keyboard, 3 keys at 90", 1, {60, 64, 67}, 90, 0, false},
        {"keyboard, 5 keys at 110", 1, {48, 55, 60, 64, 67}, 110, 0, false},
        {"keyboard, 10 keys at 127", 1, {36, 40, 43, 48, 52, 55, 60, 64, 67, 72}, 127, 0, false},
        {"keyboard, pedal, 20 keys at 127 every 60 ms",
         1,
         {36, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 79, 76, 72, 67, 64, 60, 55, 48},
         127,
         60,
         true},
    };
    for (const auto& soundfont : soundfonts) {
        for (const Case& c : cases) {
            std::string error;
            auto synth = triadora::GmSynth::Load({soundfont}, Rate, error);
            if (!synth) {
                std::printf("%s\t%s\tnot loaded: %s\n", soundfont.filename().c_str(), c.name,
                            error.c_str());
                continue;
            }
            if (c.pedal) synth->Sustain(c.channel, true);
            std::vector<float> block(2 * Rate / 100);  // 10 ms
            const int spacingBlocks = c.spacingMs / 10;
            std::size_t next = 0;
            float peakOut = 0.0F;
            for (int b = 0; b < 300; ++b) {  // 3 s
                while (next < c.keys.size() &&
                       (spacingBlocks == 0 || b >= static_cast<int>(next) * spacingBlocks))
                    synth->NoteOn(c.channel, c.keys[next++], c.velocity);
                synth->Render(block.data(), Rate / 100);
                for (float s : block) peakOut = std::max(peakOut, std::fabs(s));
            }
            const auto& seen = synth->LimiterSeen();
            std::printf(
                "%s\t%s\tsynth peak %+.1f dBFS\tout %+.1f dBFS\tlimited %.1f %% of 3 s\n",
                soundfont.filename().c_str(), c.name, Db(seen.peakIn), Db(peakOut),
                100.0 * static_cast<double>(seen.framesLimited) / static_cast<double>(seen.frames));
        }
    }
    return 0;
}
