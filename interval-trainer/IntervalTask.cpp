// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntervalTask.h"

#include <cstdlib>
#include <utility>

#include "Intervals.h"
#include "TaskMemo.h"

namespace interval {

namespace {

// Draws two notes for an interval task, words the task in the memo and judges a marked note
// against it. NewTask picks the mode, ChooseNotes fills GivenNote and TargetNote, and ShowTask
// stores the sentence in TaskText. The checks read the same two notes, so they need a task made
// beforehand. On a wrong answer they put the error line above the stored sentence and leave the
// task as it is.
bool IsBlackKey(int pitch) {
    switch (pitch % 12) {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

// The natural note of a white key.
void WriteWhiteKey(notation::TNote& note, int pitch) {
    // The accidental stays as it was, so ChooseNotes sets it after each call. Pitch 64 gives
    // octave 5 and semitone 4.
    note.SetOctave(static_cast<std::uint8_t>(pitch / 12));
    note.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
}

}  // namespace

IntervalTask::IntervalTask(RandomSource random, TaskMemo& memo)
    : random_(std::move(random)), memo_(memo) {}

void IntervalTask::NewTask(int checkMode, int staff) {
    if (checkMode == SemitoneSizeMode)
        NewSemitoneTask(staff);
    else
        NewStepTask(staff);
}

void IntervalTask::ChooseNotes(int staff, bool withAccidentals) {
    // The draws come in this order: given pitch, its accidental, offset, target accidental.
    int given = staff == TrebleStaff ? random_(22) + 59 : random_(17) + 39;
    // Two black keys are never adjacent, so one step up lands on a white key. The treble draw
    // 59..80 thus ends as 59..81, and the bass draw 39..55 as 40..55.
    if (IsBlackKey(given)) ++given;
    WriteWhiteKey(GivenNote, given);
    GivenNote.SetAccidental(withAccidentals ? random_(5) - 2 : 0);

    // The offset is -11..11. Moving off a black key can make it 12: from 59, +11 gives 70, which
    // becomes 71, a full octave.
    int target = GivenNote.Pitch() + random_(23) - 11;
    if (IsBlackKey(target)) ++target;
    WriteWhiteKey(TargetNote, target);
    TargetNote.SetAccidental(withAccidentals ? random_(5) - 2 : 0);
}

void IntervalTask::NewStepTask(int staff) {
    ChooseNotes(staff, false);
    const int d = TargetNote.Diatonic() - GivenNote.Diatonic();
    // Natural notes drawn this way are at most 7 steps apart, which keeps the index within the
    // eight names.
    ShowTask(std::string(StepIntervalNames[static_cast<std::size_t>(std::abs(d))]) +
             DirectionWord(d));
}

void IntervalTask::NewSemitoneTask(int staff) {
    ChooseNotes(staff, true);
    Interval task = ClassifyInterval(GivenNote, TargetNote);
    // Too far apart or too altered for the task words: both natural, in one octave
    // number, which leaves at most six steps and a quality of 0 or +1.
    while (std::abs(task.Steps) > 7 || task.Quality < -2 || task.Quality > 2) {
        GivenNote.SetAccidental(0);
        TargetNote.SetAccidental(0);
        TargetNote.SetOctave(GivenNote.Octave());
        task = ClassifyInterval(GivenNote, TargetNote);
    }
    ShowTask(IntervalName(task) + DirectionWord(task.Steps));
}

void IntervalTask::ShowTask(const std::string& intervalText) {
    TaskText = TaskOpening + intervalText;
    memo_.Clear();
    memo_.Add(TaskText);
}

void IntervalTask::ShowError(const std::string& name, bool beyondOctave) {
    memo_.Clear();
    memo_.Add(ErrorOpening + name + (beyondOctave ? OctavesPhrase : ""));
    memo_.Add(TaskText);
}

bool IntervalTask::CheckStepAnswer(const notation::TNote& marked) {
    const int target = TargetNote.Diatonic() - GivenNote.Diatonic();
    const int dc = marked.Diatonic() - GivenNote.Diatonic();
    // The difference is signed, so the right size in the wrong direction is an error.
    if (dc == target) return true;
    int r = std::abs(dc);
    // Exactly 7 stays an octave; 9 steps become 2, a third plus the octaves phrase.
    if (r > 7) r %= 7;
    ShowError(StepIntervalNames[static_cast<std::size_t>(r)], std::abs(dc) > 7);
    return false;
}

bool IntervalTask::CheckSemitoneAnswer(const notation::TNote& marked) {
    // Both must match: the same sounding pitch written on another step is wrong.
    if (marked.Pitch() == TargetNote.Pitch() && marked.Diatonic() == TargetNote.Diatonic())
        return true;
    const Interval interval = ClassifyInterval(GivenNote, marked);
    ShowError(IntervalName(interval), std::abs(interval.Steps) > 7);
    return false;
}

}  // namespace interval
