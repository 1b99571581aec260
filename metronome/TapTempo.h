// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace metronome {

// Tap tempo: from the second tap on, the mean of the last four intervals (fewer at first)
// chooses the nearest tempo of the list; a tap more than 2 s after the last starts over.
class TapTempo {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kStartOver{2000};
    static constexpr int kIntervals = 4;

    // The list position (0..38, never the tone) the taps so far choose, or none after a first
    // tap.
    std::optional<int> Tap(Clock::time_point at);

    // The tempo entry whose beats per minute lie nearest `bpm`; the slower of two as near.
    static int NearestEntry(double bpm);

    // Taps so far, of every series.
    int Count() const { return count_; }

  private:
    std::optional<Clock::time_point> last_;
    std::deque<Clock::duration> intervals_;
    int count_ = 0;
};

}  // namespace metronome
