// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AnswerStore.h"
#include "JudgedAnswer.h"
#include "RandomSource.h"
#include "TaskMemo.h"

namespace training {

// How a trainer's memo shows a wrong answer: Stupelka's holds the message and the task
// alone, Triadora's keeps every line and adds the two.
enum class MemoStyle { LatestOnly, History };

// The memo's answer to a judged answer: nothing when right; otherwise the message and the
// task sentence again, Stupelka's memo cleared first.
void WriteVerdict(TaskMemo& memo, MemoStyle style, const JudgedAnswer& answer);

// Below this share of right answers in the last 30 days a kind of task is a weak spot.
inline constexpr double kWeakShare = 0.8;

// One run of a trainer: it takes each judged answer, answers in the memo as the program
// does, and hands the answer to the store. The windows tell it when a task appears.
// Owner thread only (the window's).
class TrainingSession {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TrainingSession(std::string program, MemoStyle style, TaskMemo& memo);

    // Where answers are kept; none (the default) keeps them in this session alone.
    void KeepAnswersIn(AnswerStore* store) { store_ = store; }
    AnswerStore* Store() const { return store_; }

    void TaskShown();
    // The memo gets the message and the task sentence again after a wrong answer; the
    // answer goes to the store with the choices and the time since the task appeared.
    void Take(const JudgedAnswer& answer, const TaskChoices& choices);

    const std::string& Program() const { return program_; }
    const std::string& Id() const { return id_; }
    // This session's answers, oldest first. A deque: a long session never copies them all
    // at once on the window's thread, as a growing vector would.
    const std::deque<AnswerRecord>& Answers() const { return answers_; }

    // "работа над ошибками": kinds of task that are weak spots come twice as often.
    bool practiseMistakes = false;
    // The last 30 days per task key, this session's answers included.
    std::map<std::string, KeyCounts> RecentCounts() const;
    std::set<std::string> WeakKeys() const;
    // Whether a task just drawn is asked, or another drawn in its place. Always, unless
    // practising mistakes with weak spots known: then a task that is not one is asked half
    // the time, which makes the weak ones twice as frequent as the draw alone would.
    bool Asks(const std::string& taskKey, const RandomSource& random) const;

    Clock clock = [] { return std::chrono::steady_clock::now(); };

  private:
    std::string program_;
    MemoStyle style_;
    TaskMemo& memo_;
    AnswerStore* store_ = nullptr;
    std::string id_;
    std::chrono::steady_clock::time_point shownAt_{};
    std::deque<AnswerRecord> answers_;
};

}  // namespace training
