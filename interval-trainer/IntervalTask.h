// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "JudgedAnswer.h"
#include "Notes.h"
#include "TaskMemo.h"
#include "TrainingSession.h"

namespace interval {

using training::TaskMemo;

// Item indexes of the "Проверить" and "На" groups.
inline constexpr int StepSizeMode = 0;
inline constexpr int SemitoneSizeMode = 1;
inline constexpr int BassStaff = 0;
inline constexpr int TrebleStaff = 1;

// One interval task at a time: its given and target notes and sentence, made from random
// draws, and the checks of a marked note against it. The window redraws; this only writes
// the task sentence to the memo.
class IntervalTask {
public:
    using RandomSource = training::RandomSource;

    IntervalTask(RandomSource random, TaskMemo& memo);

    void NewTask(int checkMode, int staff);
    void NewStepTask(int staff);
    void NewSemitoneTask(int staff);

    // The marked note judged against the task, with the error message when it is wrong;
    // the memo is the session's to write. After a right answer the caller makes the next task.
    training::JudgedAnswer CheckStepAnswer(const notation::TNote& marked) const;
    training::JudgedAnswer CheckSemitoneAnswer(const notation::TNote& marked) const;

    // Whether a task just drawn is asked; when it says no, another is drawn in its place.
    // None: every draw is asked.
    std::function<bool(const std::string& taskKey)> asks;

    // Drawn by the window, which records where it drew it.
    notation::TNote GivenNote;
    notation::TNote TargetNote;
    std::string TaskText;
    // The kind of task: "steps 2 up" (step size) or "interval 2 3 up" (steps and semitones).
    std::string TaskKey;
    std::string TaskWords;  // the interval and its direction, as in the sentence

private:
    void ChooseNotes(int staff, bool withAccidentals);
    void ShowTask(const std::string& intervalText);
    training::JudgedAnswer Verdict(const notation::TNote& marked, bool right,
                                   const std::string& name, bool beyondOctave,
                                   const std::string& direction) const;

    RandomSource random_;
    TaskMemo& memo_;
};

}  // namespace interval
