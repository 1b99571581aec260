// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "Notes.h"

namespace interval {

class TaskMemo;

// Item indexes of the "Проверить" and "На" groups.
inline constexpr int StepSizeMode = 0;
inline constexpr int SemitoneSizeMode = 1;
inline constexpr int BassStaff = 0;
inline constexpr int TrebleStaff = 1;

// One interval task at a time: its given and target notes and sentence, made from random
// draws, and the checks of a marked note against it. The window redraws; this only writes
// to the memo.
class IntervalTask {
public:
    // Uniform over 0..n-1.
    using RandomSource = std::function<int(int n)>;

    IntervalTask(RandomSource random, TaskMemo& memo);

    void NewTask(int checkMode, int staff);
    void NewStepTask(int staff);
    void NewSemitoneTask(int staff);

    // True when the marked note is right; the caller then makes the next task. Otherwise
    // the memo holds the error line and the task line.
    bool CheckStepAnswer(const notation::TNote& marked);
    bool CheckSemitoneAnswer(const notation::TNote& marked);

    // Drawn by the window, which records where it drew it.
    notation::TNote GivenNote;
    notation::TNote TargetNote;
    std::string TaskText;

private:
    void ChooseNotes(int staff, bool withAccidentals);
    void ShowTask(const std::string& intervalText);
    void ShowError(const std::string& name, bool beyondOctave);

    RandomSource random_;
    TaskMemo& memo_;
};

}  // namespace interval
