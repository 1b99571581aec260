// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ChordKinds.h"
#include "Chords.h"
#include "RandomSource.h"
#include "TaskMemo.h"

namespace triadora {

// The window's choices that a task depends on: item indexes of "Проверить" and "На",
// and the "высший пилотаж" box.
struct TaskModes {
    int CheckIndex = 0;   // an index of TaskGroups
    int TargetIndex = 0;  // 0 bass staff, 1 treble staff, 2 keyboard
    bool HighLevel = false;
};

// Where the task sentences go: the window's memo, or a test's. The verdicts are the
// session's to write (training::TrainingSession).
using Memo = training::TaskMemo;

inline constexpr const char* WrongInversionMessage =
    "Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд";
inline constexpr const char* IndigestibleMessage = "Вы указали нечто неудобоваримое";
inline constexpr const char* WrongChordMessage = "Ошибка. Вы указали что-то не то.";

// The kind's form word: " трезвучие", " секстаккорд", "септаккорд"...
const char* ChordFormWord(std::uint8_t kind);

// Can every other tone of the chord be written, on the position the step pattern gives,
// with an accidental from double flat to double sharp?
bool ChordSpellable(const notation::TNote& given, std::uint8_t kind, std::int32_t givenPosition);

// The sentence of a task, with the high-level prefix naming the given note's role
// (0 the root .. the kind's tone count - 1).
std::string TaskSentence(std::uint8_t kind, bool highLevel, std::int32_t givenRole);

// Where the given note stands in the answer, from the bass, when it is the chord tone role.
std::int32_t GivenPositionOf(std::uint8_t kind, std::int32_t givenRole);

// Steps and semitones of each chord tone above the bass; past the kind's tones, 0.
struct ToneOffsets {
    std::array<int, MaxChordTones> Steps;
    std::array<int, MaxChordTones> Semitones;
};
ToneOffsets ChordToneOffsets(std::uint8_t kind);

enum class Verdict { Right, NotThatInversion, Indigestible, Wrong };

// The memo's message for a verdict; empty for a right answer.
const char* VerdictMessage(Verdict verdict);

// The kind of task as answers are kept and counted: "chord 6 role 1 on 2" for kind 6 with
// the given note as its third, on the keyboard.
std::string TaskKey(std::uint8_t kind, std::int32_t role, int target);

// One judged answer: the task it answered and the verdict. A right answer has already made
// the next task by the time Check returns, so this is the only record of what was judged.
struct JudgedAnswer {
    std::uint8_t Kind = 0;
    // The chord tone the given note was (0 the root, 1 the third...): the one named with
    // "высший пилотаж", the bass's otherwise.
    std::int32_t Role = 0;
    bool HighLevel = false;
    int Target = 0;  // an item of "На"
    Verdict Result = Verdict::Wrong;
};

// The chord trainer's task state and its check, free of any window.
class ChordTask {
public:
    notation::TChord Chord;
    std::uint8_t ChordKind = 0;
    std::int32_t GivenPosition = 0;
    std::int32_t GivenRole = 0;
    std::string TaskText;

    void NewTask(const TaskModes& modes, const training::RandomSource& random, Memo& memo);

    // Whether a task just drawn is asked, by its TaskKey; when it says no, the whole task is
    // drawn again. None: every draw is asked.
    std::function<bool(const std::string& taskKey)> asks;

    // The chord tone the given note is (0 the root, 1 the third...).
    std::int32_t GivenChordTone() const;

    // Judges Chord against the task; on the keyboard only the sounding pitches count.
    Verdict Judge(bool onKeyboard) const;

    // The work of "Готово" short of focus, redraw and the verdict's lines: makes the next
    // task after a right answer, and leaves only the given note in the chord.
    JudgedAnswer Check(const TaskModes& modes, const training::RandomSource& random, Memo& memo);

    void RemoveUserNotes();

    // A click on a staff: adds the cursor note unless its position is taken, removes a
    // student's note from that position; the given note stays.
    void ToggleAtPosition(const notation::TNote& cursor);
    // A click on the keyboard strip: the same by pitch.
    void ToggleAtPitch(const notation::TNote& cursor);

private:
    // The given note, the role and the kind, drawn as the window's choices ask.
    void DrawTask(const TaskModes& modes, const training::RandomSource& random);
};

}  // namespace triadora
