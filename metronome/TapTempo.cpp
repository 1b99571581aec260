// SPDX-License-Identifier: GPL-3.0-or-later
#include "TapTempo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "TempoTable.h"

namespace metronome {

namespace {

// The leading number of a tempo text.
int BeatsPerMinute(std::string_view text) {
    int bpm = 0;
    std::from_chars(text.data(), text.data() + text.size(), bpm);
    return bpm;
}

}  // namespace

int TapTempo::NearestEntry(double bpm) {
    bpm = std::min(bpm, 1e6);  // taps closer than a clock tick
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Every entry but the last, the tone.
    for (std::size_t i = 0; i + 1 < kTempoTexts.size(); ++i) {
        const double distance = std::abs(BeatsPerMinute(kTempoTexts[i]) - bpm);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::optional<int> TapTempo::Tap(Clock::time_point at) {
    ++count_;
    // A tap earlier than the last (a clock that stepped) starts over too.
    if (!last_ || at < *last_ || at - *last_ > kStartOver) {
        last_ = at;
        intervals_.clear();
        return std::nullopt;
    }
    intervals_.push_back(at - *last_);
    if (intervals_.size() > kIntervals) intervals_.pop_front();
    last_ = at;
    const auto sum = std::accumulate(intervals_.begin(), intervals_.end(), Clock::duration::zero());
    const double mean =
        std::chrono::duration<double>(sum).count() / static_cast<double>(intervals_.size());
    return NearestEntry(mean > 0.0 ? 60.0 / mean : std::numeric_limits<double>::infinity());
}

}  // namespace metronome
