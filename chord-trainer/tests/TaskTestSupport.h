// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "ChordTask.h"

namespace triadora::test {

struct RecordingMemo : Memo {
    std::vector<std::string> lines;
    void AppendLine(const std::string& line) override { lines.push_back(line); }
};

inline notation::TNote Note(int octave, int step, int accidental, bool given = false) {
    notation::TNote n;
    n.SetOctave(static_cast<std::uint8_t>(octave));
    n.SetStep(static_cast<std::uint8_t>(step));
    n.SetAccidental(accidental);
    n.IsGiven = given;
    return n;
}

// Step names for readable notes: C D E F G A B.
enum Step { C, D, E, F, G, A, B };

}  // namespace triadora::test
