// SPDX-License-Identifier: GPL-3.0-or-later
#include "BarBuilder.h"

#include <algorithm>

#include "WaveBuilder.h"

namespace metronome {

namespace {

// Turns a beat length and the chosen bar into 8-bit sound in stages: LayOutBar places the clicks,
// RenderBar copies each click's samples into silence, and BuildBarWave wraps the result as a wave
// file. KindOfBeat tests beat 0 before the groups, so in 6/8 beat 0 gets the full accent and beat
// 3 the light one.
ClickKind KindOfBeat(const Meter& meter, int beat) {
    if (!meter.accented) return ClickKind::Beat;
    if (beat == 0) return ClickKind::Accent;
    if (meter.groupOf > 0 && beat % meter.groupOf == 0) return ClickKind::LightAccent;
    return ClickKind::Beat;
}

// The sample sets are made on the first call and kept, so the returned reference stays valid.
const std::vector<std::uint8_t>& ClickOf(ClickKind kind) {
    static const std::vector<std::uint8_t> beat(Click().begin(), Click().end());
    static const std::vector<std::uint8_t> accent = ShapeClick(kAccentClick);
    static const std::vector<std::uint8_t> light = ShapeClick(kLightAccentClick);
    static const std::vector<std::uint8_t> subdivision = ShapeClick(kSubdivisionClick);
    switch (kind) {
        case ClickKind::Accent:
            return accent;
        case ClickKind::LightAccent:
            return light;
        case ClickKind::Subdivision:
            return subdivision;
        case ClickKind::Beat:
            break;
    }
    return beat;
}

}  // namespace

BarPattern LayOutBar(int beatLength, const Bar& bar) {
    // An index outside the list takes the nearest meter instead of reading past the table.
    const Meter& meter = kMeters[static_cast<std::size_t>(
        std::clamp(bar.meter, 0, static_cast<int>(kMeters.size()) - 1))];
    const int n = std::clamp(bar.subdivisions, 1, kMaxSubdivisions);
    BarPattern pattern;
    pattern.beatLength = std::max(beatLength, 1);
    pattern.length = pattern.beatLength * meter.beats;
    const auto p = static_cast<long long>(pattern.beatLength);
    for (int b = 0; b < meter.beats; ++b) {
        const int start = b * pattern.beatLength;
        pattern.onsets.push_back({start, KindOfBeat(meter, b), b});
        // With P = 1000 and n = 3 the offsets are 2003 / 6 = 333 and 4003 / 6 = 667.
        for (int k = 1; k < n; ++k) {
            // round(k·P/n), halves up
            const auto offset = static_cast<int>((2 * k * p + n) / (2LL * n));
            pattern.onsets.push_back({start + offset, ClickKind::Subdivision, b});
        }
    }
    return pattern;
}

std::vector<std::uint8_t> RenderBar(const BarPattern& pattern) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(pattern.length), 128);
    for (std::size_t i = 0; i < pattern.onsets.size(); ++i) {
        const int from = pattern.onsets[i].frame;
        const int to = i + 1 < pattern.onsets.size() ? pattern.onsets[i + 1].frame : pattern.length;
        const auto& click = ClickOf(pattern.onsets[i].kind);
        // Needs onsets in ascending order: a negative gap would turn into a huge size and the cut
        // would be lost. The last click is cut at the bar's end, so the copy stays inside samples.
        const auto count = std::min(static_cast<std::size_t>(to - from), click.size());
        std::copy_n(click.begin(), count, samples.begin() + from);
    }
    return samples;
}

std::vector<std::uint8_t> BuildBarWave(int beatLength, const Bar& bar) {
    return BeatWave(RenderBar(LayOutBar(beatLength, bar)));
}

}  // namespace metronome
