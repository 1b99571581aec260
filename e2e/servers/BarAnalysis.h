// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BarBuilder.h"

namespace servers {

// One bar as the metronome's player renders it at 48 kHz: where FindOnsets marks each of its
// clicks, counted from the downbeat's mark, and which click each is.
struct HeardBar {
    std::uint64_t frames = 0;
    std::vector<std::uint64_t> at;
    std::vector<metronome::ClickKind> kinds;
};
HeardBar RenderedBar(int beatLength, const metronome::Bar& bar);

// A click as heard at its mark: the accent is loud and an octave up, the lighter accent as
// loud as a beat and an octave up, the beat at the reference pitch, the subdivision soft and
// an octave up. 'A', 'L', 'B', 's', or '?' for none of them.
char KindHeard(const std::vector<float>& left, std::uint64_t onset);
char Letter(metronome::ClickKind kind);

// The clicks heard from onsets[from] on against the bar, bar after bar: each at its exact
// frame and of its kind. The bar's phase (which of its clicks onsets[from] is) is the one that
// the clicks after the first fit best. When `firstMayBeCut` (PulseAudio's monitor may miss
// the start of a resumed stream's first frames; PipeWire may settle a new stream by a cycle)
// the first click need only lie within two 512-frame cycles before its place or a click's
// length after it, of any loudness.
struct BarsHeard {
    std::size_t clicks = 0;             // checked
    std::size_t phase = 0;              // the bar's click that onsets[from] is
    std::uint64_t downbeat = 0;         // the frame of the downbeat before or at onsets[from]
    std::vector<std::uint64_t> faults;  // misplaced, or of the wrong kind
    std::string text;                   // the first few, for the failure message
};
BarsHeard FollowBars(const std::vector<float>& left, const std::vector<std::uint64_t>& onsets,
                     std::size_t from, const HeardBar& bar, bool firstMayBeCut = false,
                     std::size_t to = SIZE_MAX);

}  // namespace servers
