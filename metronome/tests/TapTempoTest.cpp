// SPDX-License-Identifier: GPL-3.0-or-later
// Tap tempo: the mean of the last four intervals picks the nearest entry; a long pause starts
// over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TapTempo.h"

namespace {

using metronome::TapTempo;
using std::chrono::milliseconds;

TEST(TapTempo, NearestEntryOfTheList) {
    struct Case {
        double bpm;
        int entry;
    };
    for (const Case c : {Case{40, 0}, Case{10, 0}, Case{41, 0}, Case{41.01, 1}, Case{61.4, 10},
                         Case{61.6, 11}, Case{99.9, 21}, Case{207, 38}, Case{1000, 38},
                         Case{std::numeric_limits<double>::infinity(), 38}}) {
        EXPECT_EQ(TapTempo::NearestEntry(c.bpm), c.entry) << c.bpm;
    }
}

TEST(TapTempo, TapsChooseFromTheSecondOnByTheMeanOfTheLastFourIntervals) {
    struct Case {
        const char* name;
        std::vector<int> tapsMs;  // times of the taps
        std::vector<int> chosen;  // entry after each tap, -1 for none
    };
    const Case cases[] = {
        {"one tap chooses nothing", {0}, {-1}},
        // 600 ms: 100 per minute (entry 21); then 500 ms: 120 (entry 26).
        {"steady taps", {0, 600, 1200, 1800}, {-1, 21, 21, 21}},
        // Intervals 600, 600, 600, 600, 300: the mean of the last four is 525 ms, 114.3 a
        // minute, nearest 116 (of all five it would be 500 ms, 120).
        {"the last four only", {0, 600, 1200, 1800, 2400, 2700}, {-1, 21, 21, 21, 21, 25}},
        // 2001 ms after the last tap: a new start; 2000 ms still counts (30 a minute: entry 0).
        {"a long pause starts over", {0, 500, 2501, 3101}, {-1, 26, -1, 21}},
        {"two seconds still count", {0, 2000}, {-1, 0}},
        {"faster than the list", {0, 100, 200}, {-1, 38, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapTempo taps;
        const TapTempo::Clock::time_point start{std::chrono::hours(1)};
        for (std::size_t i = 0; i < c.tapsMs.size(); ++i) {
            const auto chosen = taps.Tap(start + milliseconds(c.tapsMs[i]));
            EXPECT_EQ(chosen.value_or(-1), c.chosen[i]) << "tap " << i;
        }
    }
}

}  // namespace
