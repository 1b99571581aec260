// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "ChordTask.h"
#include "JudgedAnswer.h"

namespace triadora {

// The kind of task in words, as the progress window lists it:
// "мажорный секстаккорд, данная — терция, на клавиатуре".
std::string TaskWords(std::uint8_t kind, std::int32_t role, int target);

// What the notes make, in the tasks' words: the first kind whose intervals they have, with
// the same number of tones ("минорное трезвучие"); empty when they make none. On the
// keyboard only the semitones count.
std::string ChordWords(const notation::TChord& chord, bool onKeyboard);

// "Готово" in the shape both trainers keep an answer: what was asked, the verdict, the notes
// given and what they make. Taken before the check, which clears the chord and, after a right
// answer, makes the next task at once.
training::JudgedAnswer DescribeAnswer(const ChordTask& task, const TaskModes& modes,
                                      Verdict verdict);

}  // namespace triadora
