// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace triadora {

// The most tones a chord kind has; the step and semitone lists hold one interval fewer.
inline constexpr int MaxChordTones = 4;
using ChordIntervals = std::array<int, MaxChordTones - 1>;

// One kind of chord a task asks for. The sentence is "укажите " + Name + FormWord; the
// intervals run from the bass upward, the lower first, and past the last one they are 0.
struct ChordKindRow {
    const char* Name;
    const char* FormWord;
    const char* ToneOf;  // the chord, in the high-level sentence: "трезвучия", "септаккорда"
    int ToneCount;
    int Inversion;  // which chord tone is in the bass: 0 the root, 1 the third, 2 the fifth...
    ChordIntervals Steps;
    ChordIntervals Semitones;
};

// Indexed by ChordKind; entry 0 names no kind. A new family is new rows here and a new
// group below.
inline constexpr std::array<ChordKindRow, 25> ChordKinds = {{
    {"", "", "", 1, 0, {}, {}},
    {"минорное", " трезвучие", "трезвучия", 3, 0, {2, 2}, {3, 4}},
    {"мажорное", " трезвучие", "трезвучия", 3, 0, {2, 2}, {4, 3}},
    {"уменьшенное", " трезвучие", "трезвучия", 3, 0, {2, 2}, {3, 3}},
    {"увеличенное", " трезвучие", "трезвучия", 3, 0, {2, 2}, {4, 4}},
    {"минорный", " секстаккорд", "трезвучия", 3, 1, {2, 3}, {4, 5}},
    {"мажорный", " секстаккорд", "трезвучия", 3, 1, {2, 3}, {3, 5}},
    {"уменьшенный", " секстаккорд", "трезвучия", 3, 1, {2, 3}, {3, 6}},
    {"увеличенный", " секстаккорд", "трезвучия", 3, 1, {2, 3}, {4, 4}},
    {"минорный", " квартсекстаккорд", "трезвучия", 3, 2, {3, 2}, {5, 3}},
    {"мажорный", " квартсекстаккорд", "трезвучия", 3, 2, {3, 2}, {5, 4}},
    {"уменьшенный", " квартсекстаккорд", "трезвучия", 3, 2, {3, 2}, {6, 3}},
    {"увеличенный", " квартсекстаккорд", "трезвучия", 3, 2, {3, 2}, {4, 4}},
    {"доминант", "септаккорд", "септаккорда", 4, 0, {2, 2, 2}, {4, 3, 3}},
    {"доминантовый", " квинтсекстаккорд", "септаккорда", 4, 1, {2, 2, 1}, {3, 3, 2}},
    {"доминантовый", " терцквартаккорд", "септаккорда", 4, 2, {2, 1, 2}, {3, 2, 4}},
    {"доминантовый", " секундаккорд", "септаккорда", 4, 3, {1, 2, 2}, {2, 4, 3}},
    {"малый вводный", " септаккорд", "септаккорда", 4, 0, {2, 2, 2}, {3, 3, 4}},
    {"малый вводный", " квинтсекстаккорд", "септаккорда", 4, 1, {2, 2, 1}, {3, 4, 2}},
    {"малый вводный", " терцквартаккорд", "септаккорда", 4, 2, {2, 1, 2}, {4, 2, 3}},
    {"малый вводный", " секундаккорд", "септаккорда", 4, 3, {1, 2, 2}, {2, 3, 3}},
    {"уменьшенный вводный", " септаккорд", "септаккорда", 4, 0, {2, 2, 2}, {3, 3, 3}},
    {"уменьшенный вводный", " квинтсекстаккорд", "септаккорда", 4, 1, {2, 2, 1}, {3, 3, 3}},
    {"уменьшенный вводный", " терцквартаккорд", "септаккорда", 4, 2, {2, 1, 2}, {3, 3, 3}},
    {"уменьшенный вводный", " секундаккорд", "септаккорда", 4, 3, {1, 2, 2}, {3, 3, 3}},
}};

// The chord tones a given note may stand for in the high-level mode, by role.
inline constexpr std::array<const char*, MaxChordTones> ChordToneNames = {"приму", "терцию",
                                                                          "квинту", "септиму"};

// The items of "Проверить", in order: each asks a kind from FirstKind to LastKind, drawn
// uniformly.
struct TaskGroup {
    const char* Item;
    std::uint8_t FirstKind;
    std::uint8_t LastKind;
};
inline constexpr std::array<TaskGroup, 5> TaskGroups = {{
    {"мажорное и минорное трезвучия", 1, 2},
    {"все трезвучия", 1, 4},
    {"обращения трезвучий", 5, 12},
    {"доминантсептаккорд и обращения", 13, 16},
    {"вводные септаккорды и обращения", 17, 24},
}};

constexpr const ChordKindRow& KindRow(std::uint8_t kind) { return ChordKinds[kind]; }

// The tones of a group's chords: the role is drawn before the kind, so a group keeps to one
// family.
constexpr int GroupToneCount(const TaskGroup& group) {
    return ChordKinds[group.FirstKind].ToneCount;
}

namespace detail {

template <typename F>
constexpr auto KindColumn(F field) {
    std::array<decltype(field(ChordKinds[0])), ChordKinds.size()> out{};
    for (std::size_t k = 0; k < ChordKinds.size(); ++k) out[k] = field(ChordKinds[k]);
    return out;
}

constexpr std::int32_t Digits(const ChordIntervals& intervals, int count) {
    std::int32_t out = 0;
    for (int i = 0; i < count; ++i) out = out * 10 + intervals[static_cast<std::size_t>(i)];
    return out;
}

constexpr bool RowsHold() {
    for (const ChordKindRow& row : ChordKinds) {
        if (row.ToneCount < 1 || row.ToneCount > MaxChordTones) return false;
        if (row.Inversion < 0 || row.Inversion >= row.ToneCount) return false;
        for (int i = 0; i < MaxChordTones - 1; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const bool used = i < row.ToneCount - 1;
            // One decimal digit each, as the check reads a played interval.
            if (used && (row.Steps[at] < 1 || row.Steps[at] > 8)) return false;
            if (used && (row.Semitones[at] < 1 || row.Semitones[at] > 8)) return false;
            if (!used && (row.Steps[at] != 0 || row.Semitones[at] != 0)) return false;
        }
    }
    for (const TaskGroup& group : TaskGroups) {
        if (group.FirstKind < 1 || group.LastKind < group.FirstKind ||
            group.LastKind >= ChordKinds.size())
            return false;
        for (int k = group.FirstKind; k <= group.LastKind; ++k)
            if (ChordKinds[static_cast<std::size_t>(k)].ToneCount != GroupToneCount(group))
                return false;
    }
    return true;
}
static_assert(RowsHold(), "a chord kind or a task group is out of shape");

}  // namespace detail

// The kinds' columns under their established names, read from the one table above.
inline constexpr auto ChordKindNames =
    detail::KindColumn([](const ChordKindRow& r) { return r.Name; });
inline constexpr auto ChordIntervalCount =
    detail::KindColumn([](const ChordKindRow& r) { return std::int32_t{r.ToneCount - 1}; });
// Interval sizes from the bass upward, one decimal digit each, the lower interval first.
inline constexpr auto ChordStepPattern = detail::KindColumn(
    [](const ChordKindRow& r) { return detail::Digits(r.Steps, r.ToneCount - 1); });
inline constexpr auto ChordSemitonePattern = detail::KindColumn(
    [](const ChordKindRow& r) { return detail::Digits(r.Semitones, r.ToneCount - 1); });

}  // namespace triadora
