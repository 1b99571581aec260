// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace metronome {

// A meter of the meter list. The compound meters are counted in eighths and grouped in threes:
// the first beat of every group after the first takes a lighter accent.
struct Meter {
    std::string_view text;
    int beats;
    bool accented;  // "—": every beat alike, as a loop of one beat
    int groupOf;    // 0: no groups
};

inline constexpr std::array<Meter, 8> kMeters = {{
    {"—", 1, false, 0},
    {"2/4", 2, true, 0},
    {"3/4", 3, true, 0},
    {"4/4", 4, true, 0},
    {"5/4", 5, true, 0},
    {"6/8", 6, true, 3},
    {"9/8", 9, true, 3},
    {"12/8", 12, true, 3},
}};

// Clicks per beat, in the subdivision list's order; "—" is one.
inline constexpr std::array<std::string_view, 4> kSubdivisionTexts = {"—", "2", "3", "4"};
inline constexpr int kMaxSubdivisions = 4;

// What the meter and subdivision lists choose; the default is today's loop of one beat.
struct Bar {
    int meter = 0;  // index into kMeters
    int subdivisions = 1;
    bool operator==(const Bar&) const = default;
    bool IsPlain() const { return *this == Bar{}; }
};

enum class ClickKind { Beat, Accent, LightAccent, Subdivision };

struct Onset {
    int frame;  // sample of the bar at kBeatRate where the click begins
    ClickKind kind;
    int beat;  // 0-based beat of the bar it falls in
};

// One bar laid out: its length and every click at its exact sample. Beat b begins at b·P and
// the k-th of n clicks in a beat at b·P + round(k·P/n), so a looped bar never drifts.
struct BarPattern {
    int beatLength = 0;
    int length = 0;
    std::vector<Onset> onsets;  // in order
};

BarPattern LayOutBar(int beatLength, const Bar& bar);

// The bar's samples, unsigned 8-bit at kBeatRate: each click from its onset, cut where the next
// begins, silence (128) between. At the default Bar: the click, then silence to the beat's end.
std::vector<std::uint8_t> RenderBar(const BarPattern& pattern);

// The bar as a RIFF WAVE file like the beat files: "fmt " and "data" only.
std::vector<std::uint8_t> BuildBarWave(int beatLength, const Bar& bar);

}  // namespace metronome
