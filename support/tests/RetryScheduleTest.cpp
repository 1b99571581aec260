// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "SoundRoute.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct Case {
    suite::RetrySchedule schedule;
    int failuresInARow;
    milliseconds wait;
};

TEST(RetrySchedule, EachFailureInARowWaitsTwiceAsLongUpToTheMost) {
    const suite::RetrySchedule usual;  // the programs' own
    const Case cases[] = {
        {usual, 0, 250ms},
        {usual, 1, 500ms},
        {usual, 2, 1000ms},
        {usual, 3, 2000ms},
        {usual, 4, 4000ms},
        {usual, 5, 4000ms},
        {usual, 1000, 4000ms},  // no overflow however long the server stays away
        // A most that is not a doubling of the first is kept to, not overshot.
        {{300ms, 1000ms}, 1, 600ms},
        {{300ms, 1000ms}, 2, 1000ms},
        // A first longer than the most: the most.
        {{10s, 2s}, 0, 2s},
        // Minutes apart (the tests that want only a server's start to explain a new stream).
        {{10min, 10min}, 0, 10min},
        {{10min, 10min}, 40, 10min},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suite::RetryDelay(c.schedule, c.failuresInARow), c.wait)
            << c.schedule.first.count() << " ms first, " << c.schedule.most.count()
            << " ms most, " << c.failuresInARow << " failures before";
    }
}

}  // namespace
