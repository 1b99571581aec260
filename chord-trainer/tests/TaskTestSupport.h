// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChordAnswer.h"
#include "ChordTask.h"
#include "Random.h"
#include "TrainingSession.h"

namespace triadora::test {

struct RecordingMemo : Memo {
    std::vector<std::string> lines;
    void Clear() override { lines.clear(); }
    void AppendLine(const std::string& line) override { lines.push_back(line); }
};

// "Готово" as the window runs it: the answer described, the check, and the verdict written
// to the memo as the session writes it.
inline JudgedAnswer Checked(ChordTask& task, const TaskModes& modes, notation::Random& random,
                            Memo& memo) {
    const training::JudgedAnswer answer =
        DescribeAnswer(task, modes, task.Judge(modes.TargetIndex == 2));
    const JudgedAnswer judged = task.Check(modes, random.Source(), memo);
    training::WriteVerdict(memo, training::MemoStyle::History, answer);
    return judged;
}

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

// What every kind asks for, written out the way a theory book names it: the sentence, the
// intervals from the bass upward and which chord tone is in the bass. Written here rather
// than read from the kind table, so that a wrong digit there shows.
struct ExpectedKind {
    int kind;
    const char* sentence;
    std::vector<const char*> intervals;
    int bassRole;  // 0 the root in the bass, 1 the third, 2 the fifth, 3 the seventh
};
inline const std::vector<ExpectedKind> kExpectedKinds = {
    {1, "укажите минорное трезвучие", {"м3", "б3"}, 0},
    {2, "укажите мажорное трезвучие", {"б3", "м3"}, 0},
    {3, "укажите уменьшенное трезвучие", {"м3", "м3"}, 0},
    {4, "укажите увеличенное трезвучие", {"б3", "б3"}, 0},
    {5, "укажите минорный секстаккорд", {"б3", "ч4"}, 1},
    {6, "укажите мажорный секстаккорд", {"м3", "ч4"}, 1},
    {7, "укажите уменьшенный секстаккорд", {"м3", "ув4"}, 1},
    {8, "укажите увеличенный секстаккорд", {"б3", "ум4"}, 1},
    {9, "укажите минорный квартсекстаккорд", {"ч4", "м3"}, 2},
    {10, "укажите мажорный квартсекстаккорд", {"ч4", "б3"}, 2},
    {11, "укажите уменьшенный квартсекстаккорд", {"ув4", "м3"}, 2},
    {12, "укажите увеличенный квартсекстаккорд", {"ум4", "б3"}, 2},
    {13, "укажите доминантсептаккорд", {"б3", "м3", "м3"}, 0},
    {14, "укажите доминантовый квинтсекстаккорд", {"м3", "м3", "б2"}, 1},
    {15, "укажите доминантовый терцквартаккорд", {"м3", "б2", "б3"}, 2},
    {16, "укажите доминантовый секундаккорд", {"б2", "б3", "м3"}, 3},
    {17, "укажите малый вводный септаккорд", {"м3", "м3", "б3"}, 0},
    {18, "укажите малый вводный квинтсекстаккорд", {"м3", "б3", "б2"}, 1},
    {19, "укажите малый вводный терцквартаккорд", {"б3", "б2", "м3"}, 2},
    {20, "укажите малый вводный секундаккорд", {"б2", "м3", "м3"}, 3},
    {21, "укажите уменьшенный вводный септаккорд", {"м3", "м3", "м3"}, 0},
    {22, "укажите уменьшенный вводный квинтсекстаккорд", {"м3", "м3", "ув2"}, 1},
    {23, "укажите уменьшенный вводный терцквартаккорд", {"м3", "ув2", "м3"}, 2},
    {24, "укажите уменьшенный вводный секундаккорд", {"ув2", "м3", "м3"}, 3},
};

inline const ExpectedKind& Expected(int kind) {
    for (const ExpectedKind& k : kExpectedKinds)
        if (k.kind == kind) return k;
    throw std::out_of_range("no such kind");
}

// The items of "Проверить" and the kinds each asks.
struct ExpectedGroup {
    const char* item;
    std::vector<int> kinds;
};
inline const std::vector<ExpectedGroup> kExpectedGroups = {
    {"мажорное и минорное трезвучия", {1, 2}},
    {"все трезвучия", {1, 2, 3, 4}},
    {"обращения трезвучий", {5, 6, 7, 8, 9, 10, 11, 12}},
    {"доминантсептаккорд и обращения", {13, 14, 15, 16}},
    {"вводные септаккорды и обращения", {17, 18, 19, 20, 21, 22, 23, 24}},
};

// An interval's staff steps and semitones, by its name.
struct IntervalSize {
    int steps, semitones;
};
inline IntervalSize Interval(const char* name) {
    static const struct {
        const char* name;
        IntervalSize size;
    } sizes[] = {{"б2", {1, 2}},  {"ув2", {1, 3}}, {"м3", {2, 3}}, {"б3", {2, 4}},
                 {"ум4", {3, 4}}, {"ч4", {3, 5}},  {"ув4", {3, 6}}};
    for (const auto& s : sizes)
        if (std::strcmp(s.name, name) == 0) return s.size;
    throw std::out_of_range(name);
}

inline int ToneCount(int kind) {
    return static_cast<int>(Expected(kind).intervals.size()) + 1;
}

// Where the given note stands in the close-position answer, from the bass, when it is the
// chord tone `role`; without "высший пилотаж" it is the bass.
inline int ExpectedPosition(int kind, bool highLevel, int role) {
    if (!highLevel) return 0;
    const int n = ToneCount(kind);
    for (int at = 0; at < n; ++at)
        if ((Expected(kind).bassRole + at) % n == role) return at;
    throw std::out_of_range("no such role");
}

// The close-position chord of a kind with the given note at a position, spelled from the
// intervals; nothing if a tone needs more than a double accidental.
inline std::optional<std::vector<notation::TNote>> SpellChord(const notation::TNote& given,
                                                              int kind, int position) {
    std::vector<int> steps{0}, semis{0};
    for (const char* name : Expected(kind).intervals) {
        steps.push_back(steps.back() + Interval(name).steps);
        semis.push_back(semis.back() + Interval(name).semitones);
    }
    const auto at = static_cast<std::size_t>(position);
    std::vector<notation::TNote> notes;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i == at) {
            notes.push_back(given);
            continue;
        }
        notation::TNote n;
        n.SetDiatonic(static_cast<std::uint8_t>(given.Diatonic() + steps[i] - steps[at]));
        const int accidental = given.Pitch() + semis[i] - semis[at] - n.Pitch();
        if (accidental < -2 || accidental > 2) return std::nullopt;
        n.SetAccidental(accidental);
        notes.push_back(n);
    }
    return notes;
}

}  // namespace triadora::test
