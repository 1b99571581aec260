// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntervalTask.h"

#include <cstdlib>
#include <utility>

#include "Intervals.h"

namespace interval {

namespace {

// Semitones are counted within the octave: 61 % 12 = 1, a black key. Each black key has a white
// one directly above it in the same octave (10 is followed by 11), so ChooseNotes gets off it with
// a single increment.
bool IsBlackKey(int pitch) {
    switch (pitch % 12) {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

// The natural note of a white key.
void WriteWhiteKey(notation::TNote& note, int pitch) {
    note.SetOctave(static_cast<std::uint8_t>(pitch / 12));
    note.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
}

std::string Direction(int d) { return d < 0 ? " down" : d > 0 ? " up" : ""; }

}  // namespace

IntervalTask::IntervalTask(RandomSource random, TaskMemo& memo)
    : random_(std::move(random)), memo_(memo) {}

void IntervalTask::NewTask(int checkMode, int staff) {
    if (checkMode == SemitoneSizeMode)
        NewSemitoneTask(staff);
    else
        NewStepTask(staff);
}

// Both notes start on white keys and get their accidentals afterwards. A treble draw of 2 gives
// 61, which is black, so the given note moves to 62: octave 5 and the step listed for semitone 2.
void IntervalTask::ChooseNotes(int staff, bool withAccidentals) {
    // The draws come in this order: given pitch, its accidental, offset, target accidental.
    int given = staff == TrebleStaff ? random_(22) + 59 : random_(17) + 39;
    if (IsBlackKey(given)) ++given;
    WriteWhiteKey(GivenNote, given);
    GivenNote.SetAccidental(withAccidentals ? random_(5) - 2 : 0);

    // Counted from the given note after its accidental is set; a draw of 11 means no offset.
    int target = GivenNote.Pitch() + random_(23) - 11;
    if (IsBlackKey(target)) ++target;
    WriteWhiteKey(TargetNote, target);
    TargetNote.SetAccidental(withAccidentals ? random_(5) - 2 : 0);
}

// Without accidentals the distance stays within the names up to an octave: given 52 and an offset
// of 11 make 63, which is black and becomes 64, exactly 7 steps up. The loop ends only when asks
// accepts a key, or at once when asks is not set.
void IntervalTask::NewStepTask(int staff) {
    int d = 0;
    do {
        ChooseNotes(staff, false);
        d = TargetNote.Diatonic() - GivenNote.Diatonic();
        TaskKey = "steps " + std::to_string(std::abs(d)) + Direction(d);
    } while (asks && !asks(TaskKey));
    ShowTask(std::string(StepIntervalNames[static_cast<std::size_t>(std::abs(d))]) +
             DirectionWord(d));
}

void IntervalTask::NewSemitoneTask(int staff) {
    Interval task;
    do {
        ChooseNotes(staff, true);
        task = ClassifyInterval(GivenNote, TargetNote);
        // Too far apart or too altered for the task words: both natural, in one octave
        // number, which leaves at most six steps and a quality of 0 or +1.
        while (std::abs(task.Steps) > 7 || task.Quality < -2 || task.Quality > 2) {
            GivenNote.SetAccidental(0);
            TargetNote.SetAccidental(0);
            TargetNote.SetOctave(GivenNote.Octave());
            task = ClassifyInterval(GivenNote, TargetNote);
        }
        // Built after the fallback above, so the key fits the notes that are really asked. The
        // direction follows the steps, not the semitones, so an interval of 0 steps gets none.
        TaskKey = "interval " + std::to_string(std::abs(task.Steps)) + " " +
                  std::to_string(std::abs(task.Semitones)) + Direction(task.Steps);
    } while (asks && !asks(TaskKey));
    ShowTask(IntervalName(task) + DirectionWord(task.Steps));
}

void IntervalTask::ShowTask(const std::string& intervalText) {
    TaskWords = intervalText;
    TaskText = TaskOpening + intervalText;
    memo_.Clear();
    memo_.AppendLine(TaskText);
}

training::JudgedAnswer IntervalTask::Verdict(const notation::TNote& marked, bool right,
                                             const std::string& name, bool beyondOctave,
                                             const std::string& direction) const {
    training::JudgedAnswer answer;
    answer.taskKey = TaskKey;
    answer.taskWords = TaskWords;
    answer.taskText = TaskText;
    answer.givenNote = notation::SpelledName(GivenNote);
    answer.right = right;
    answer.answer = notation::SpelledName(marked);
    // A right answer leaves message and answerWords as JudgedAnswer initialises them.
    if (!right) {
        answer.message = ErrorOpening + name + (beyondOctave ? OctavesPhrase : "");
        // The interval marked, with the direction the message leaves out.
        answer.answerWords = name + direction + (beyondOctave ? " через октаву" : "");
    }
    return answer;
}

training::JudgedAnswer IntervalTask::CheckStepAnswer(const notation::TNote& marked) const {
    // Both distances are signed, so the right size in the wrong direction is still a wrong answer.
    const int target = TargetNote.Diatonic() - GivenNote.Diatonic();
    const int dc = marked.Diatonic() - GivenNote.Diatonic();
    int r = std::abs(dc);
    // 7 itself stays an octave; only larger distances are reduced. 9 steps become 2 and the
    // message adds the octave phrase, because the test for it uses the unreduced distance.
    if (r > 7) r %= 7;
    return Verdict(marked, dc == target, StepIntervalNames[static_cast<std::size_t>(r)],
                   std::abs(dc) > 7, DirectionWord(dc));
}

training::JudgedAnswer IntervalTask::CheckSemitoneAnswer(const notation::TNote& marked) const {
    // Pitch alone would accept F sharp for G flat; comparing the diatonic position too demands the
    // right spelling.
    const bool right =
        marked.Pitch() == TargetNote.Pitch() && marked.Diatonic() == TargetNote.Diatonic();
    const Interval interval = ClassifyInterval(GivenNote, marked);
    return Verdict(marked, right, IntervalName(interval), std::abs(interval.Steps) > 7,
                   DirectionWord(interval.Steps));
}

}  // namespace interval
