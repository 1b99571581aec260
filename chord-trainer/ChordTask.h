// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Chords.h"
#include "Random.h"

namespace triadora {

// The window's choices that a task depends on: item indexes of "Проверить" and "На",
// and the "высший пилотаж" box.
struct TaskModes {
    int CheckIndex = 0;   // 0 minor and major triads, 1 all triads, 2 inversions
    int TargetIndex = 0;  // 0 bass staff, 1 treble staff, 2 keyboard
    bool HighLevel = false;
};

// Where the task sentences and the verdicts go: the window's memo, or a test's.
class Memo {
public:
    virtual ~Memo() = default;
    virtual void AppendLine(const std::string& line) = 0;
};

// Kind tables, indexed by ChordKind 1..12 (entry 0 unused).
inline constexpr std::array<const char*, 13> ChordKindNames = {
    "",           "минорное",    "мажорное",    "уменьшенное", "увеличенное",
    "минорный",   "мажорный",    "уменьшенный", "увеличенный", "минорный",
    "мажорный",   "уменьшенный", "увеличенный"};
// Interval sizes from the bass upward, one decimal digit each, the lower interval first.
inline constexpr std::array<std::int32_t, 13> ChordStepPattern = {0,  22, 22, 22, 22, 23, 23,
                                                                  23, 23, 32, 32, 32, 32};
inline constexpr std::array<std::int32_t, 13> ChordSemitonePattern = {0,  34, 43, 33, 44, 45, 35,
                                                                      36, 44, 53, 54, 63, 44};
inline constexpr std::array<std::int32_t, 13> ChordIntervalCount = {0, 2, 2, 2, 2, 2, 2,
                                                                    2, 2, 2, 2, 2, 2};
inline constexpr std::array<const char*, 3> ChordToneNames = {"приму", "терцию", "квинту"};

inline constexpr const char* WrongInversionMessage =
    "Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд";
inline constexpr const char* IndigestibleMessage = "Вы указали нечто неудобоваримое";
inline constexpr const char* WrongChordMessage = "Ошибка. Вы указали что-то не то.";

// " трезвучие", " секстаккорд" or " квартсекстаккорд" for a kind 1..12.
const char* ChordFormWord(std::uint8_t kind);

// Can every other tone of the chord be written, on the position the step pattern gives,
// with an accidental from double flat to double sharp?
bool ChordSpellable(const notation::TNote& given, std::uint8_t kind, std::int32_t givenPosition);

// The sentence of a task, with the high-level prefix when role is given (0..2).
std::string TaskSentence(std::uint8_t kind, bool highLevel, std::int32_t givenRole);

// Steps and semitones of each chord tone above the bass, for a kind 1..12.
struct ToneOffsets {
    std::array<int, 3> Steps;
    std::array<int, 3> Semitones;
};
ToneOffsets ChordToneOffsets(std::uint8_t kind);

enum class Verdict { Right, NotThatInversion, Indigestible, Wrong };

// The chord trainer's task state and its check, free of any window.
class ChordTask {
public:
    notation::TChord Chord;
    std::uint8_t ChordKind = 0;
    std::int32_t GivenPosition = 0;
    std::int32_t GivenRole = 0;
    std::string TaskText;

    void NewTask(const TaskModes& modes, notation::Random& random, Memo& memo);

    // Judges Chord against the task; on the keyboard only the sounding pitches count.
    Verdict Judge(bool onKeyboard) const;

    // The work of "Готово" short of focus and redraw: answers in the memo, makes the next
    // task after a right answer, and leaves only the given note in the chord.
    Verdict Check(const TaskModes& modes, notation::Random& random, Memo& memo);

    void RemoveUserNotes();

    // A click on a staff: adds the cursor note unless its position is taken, removes a
    // student's note from that position; the given note stays.
    void ToggleAtPosition(const notation::TNote& cursor);
    // A click on the keyboard strip: the same by pitch.
    void ToggleAtPitch(const notation::TNote& cursor);
};

}  // namespace triadora
