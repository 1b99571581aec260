// SPDX-License-Identifier: GPL-3.0-or-later
// A note from its parts, for the tests of notes and of what is built on them.
#pragma once

#include <cstdint>

#include "Notes.h"

namespace notation_test {

inline notation::TNote MakeNote(int octave, int step, int accidental) {
    notation::TNote n;
    n.SetOctave(static_cast<std::uint8_t>(octave));
    n.SetStep(static_cast<std::uint8_t>(step));
    n.SetAccidental(accidental);
    return n;
}

}  // namespace notation_test
