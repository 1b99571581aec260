// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "IntervalTask.h"
#include "TaskMemo.h"
#include "TrainingSession.h"

namespace interval_test {

// Hands out planned draws and checks that each is asked for with the planned range.
class ScriptedRandom {
public:
    // Replaces the whole plan and starts from its first draw; draws left over from an earlier plan
    // are dropped without a failure.
    void Plan(std::vector<std::pair<int, int>> draws) {
        draws_ = std::move(draws);
        next_ = 0;
    }

    // With the plan {7, 3}, a call with 7 returns 3; a call with 5 also returns 3 but records a
    // failure. Past the end it returns 0, so the code under test can finish.
    int operator()(int n) {
        if (next_ >= draws_.size()) {
            ADD_FAILURE() << "unplanned draw below " << n;
            return 0;
        }
        const auto [expectedN, value] = draws_[next_++];
        EXPECT_EQ(n, expectedN) << "draw " << next_;
        return value;
    }

    bool AllUsed() const { return next_ == draws_.size(); }

    // The returned function holds a pointer to this object, which must outlive it.
    interval::IntervalTask::RandomSource Source() {
        return [this](int n) { return (*this)(n); };
    }

private:
    std::vector<std::pair<int, int>> draws_;
    std::size_t next_ = 0;
};

class MemoRecorder : public training::TaskMemo {
public:
    void Clear() override { Lines.clear(); }
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

// A check as the window runs it: the verdict written to the memo as the session does.
inline bool Answered(training::TaskMemo& memo, const training::JudgedAnswer& answer) {
    training::WriteVerdict(memo, training::MemoStyle::LatestOnly, answer);
    return answer.right;
}

}  // namespace interval_test
