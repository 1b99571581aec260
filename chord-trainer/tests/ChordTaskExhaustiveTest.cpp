// SPDX-License-Identifier: GPL-3.0-or-later
// Every task NewTask can make, checked without sampling: which tasks are asked, and that
// each asked task accepts its right answer and turns down near misses with the right message.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>

#include "ChordTask.h"
#include "Keyboard.h"
#include "TaskTestSupport.h"

namespace triadora::test {
namespace {

struct TargetRange {
    int target, first, count;
};
constexpr TargetRange Ranges[] = {{0, 39, 17}, {1, 59, 22}, {2, 33, 60}};

bool IsBlack(int pitch) {
    const int pc = pitch % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Every given note that NewTask can draw for a target.
std::vector<notation::TNote> GivenNotes(const TargetRange& r) {
    std::set<int> pitches;
    for (int i = 0; i < r.count; ++i) pitches.insert(r.first + i + (IsBlack(r.first + i) ? 1 : 0));
    std::vector<notation::TNote> out;
    for (int p : pitches)
        for (int acc = -1; acc <= 1; ++acc)
            out.push_back(Note(p / 12, notation::SemitoneStep[static_cast<std::size_t>(p % 12)],
                               acc, true));
    return out;
}

std::vector<int> KindsOf(int check) {
    if (check == 0) return {1, 2};
    if (check == 1) return {1, 2, 3, 4};
    return {5, 6, 7, 8, 9, 10, 11, 12};
}

int PositionOf(int kind, bool high, int role) {
    if (!high) return 0;
    const int inversion = kind <= 4 ? 0 : kind <= 8 ? 1 : 2;
    return (role - inversion + 3) % 3;
}

// The close-position chord of a kind with the given note at a position, spelled on the
// positions the step pattern gives; nothing if a tone needs more than a double accidental.
std::optional<std::vector<notation::TNote>> SpellChord(const notation::TNote& given, int kind,
                                                       int position) {
    const ToneOffsets tones = ChordToneOffsets(static_cast<std::uint8_t>(kind));
    const auto& steps = tones.Steps;
    const auto& semis = tones.Semitones;
    const auto at = static_cast<std::size_t>(position);
    std::vector<notation::TNote> notes;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == at) {
            notes.push_back(given);
            continue;
        }
        notation::TNote n;
        n.SetDiatonic(static_cast<std::uint8_t>(given.Diatonic() + steps[i] - steps[at]));
        const int wanted = given.Pitch() + semis[i] - semis[at];
        const int accidental = wanted - n.Pitch();
        if (accidental < -2 || accidental > 2) return std::nullopt;
        n.SetAccidental(accidental);
        notes.push_back(n);
    }
    return notes;
}

bool AugmentedRejection(const notation::TNote& given, int kind, int position) {
    if (kind != 4 && kind != 8 && kind != 12) return false;
    const int inversion = kind <= 4 ? 0 : kind <= 8 ? 1 : 2;
    const int role = (position + inversion) % 3;
    const bool bSharp = given.Step() == B && given.Accidental() == 1;
    const bool fFlat = given.Step() == F && given.Accidental() == -1;
    return (role == 0 && bSharp) || (role == 2 && fFlat);
}

notation::TNote KeyNote(int pitch) {
    notation::TNote n;
    EXPECT_TRUE(SpellKey(static_cast<std::uint8_t>(pitch), n));
    return n;
}

// Builds the chord through the clicks of a staff or of the keyboard strip and checks it.
Verdict Answer(const notation::TNote& given, int kind, int position, int target,
               const std::vector<notation::TNote>& notes, RecordingMemo& memo) {
    ChordTask task;
    task.Chord.Add(given);
    task.ChordKind = static_cast<std::uint8_t>(kind);
    task.GivenPosition = position;
    task.TaskText = "task";
    for (const notation::TNote& n : notes) {
        if (n.IsGiven) continue;
        if (target == 2)
            task.ToggleAtPitch(KeyNote(n.Pitch()));
        else
            task.ToggleAtPosition(n);
    }
    notation::Random random(0);
    return task.Check({2, target, true}, random, memo);
}

TEST(ChordTaskExhaustive, EveryTaskIsAskedExactlyWhenSpellableAndAnswerable) {
    long combinations = 0;
    long asked = 0;
    for (const TargetRange& range : Ranges) {
        for (const notation::TNote& given : GivenNotes(range)) {
            for (int check = 0; check < 3; ++check) {
                for (int high = 0; high < 2; ++high) {
                    for (int role = 0; role < (high ? 3 : 1); ++role) {
                        int spellableKinds = 0;
                        for (int kind : KindsOf(check)) {
                            ++combinations;
                            const int position = PositionOf(kind, high != 0, role);
                            const auto chord = SpellChord(given, kind, position);
                            const bool spellable =
                                ChordSpellable(given, static_cast<std::uint8_t>(kind), position);
                            SCOPED_TRACE(::testing::Message()
                                         << "target " << range.target << " given pitch "
                                         << int{given.Pitch()} << " acc " << given.Accidental()
                                         << " kind " << kind << " position " << position);
                            ASSERT_EQ(spellable, chord.has_value());
                            ASSERT_EQ(spellable, !AugmentedRejection(given, kind, position));
                            if (!spellable) continue;
                            ++spellableKinds;
                            ++asked;

                            RecordingMemo memo;
                            ASSERT_EQ(Answer(given, kind, position, range.target, *chord, memo),
                                      Verdict::Right);

                            // One student note a semitone off.
                            for (std::size_t i = 0; i < 3; ++i) {
                                if ((*chord)[i].IsGiven) continue;
                                for (int delta : {-1, 1}) {
                                    auto off = *chord;
                                    if (range.target == 2) {
                                        const int p = off[i].Pitch() + delta;
                                        if (p == given.Pitch()) continue;
                                        off[i] = KeyNote(p);
                                    } else {
                                        const int acc = off[i].Accidental() + delta;
                                        if (acc < -2 || acc > 2) continue;
                                        off[i].SetAccidental(acc);
                                    }
                                    RecordingMemo wrong;
                                    ASSERT_EQ(Answer(given, kind, position, range.target, off, wrong),
                                              Verdict::Wrong);
                                    ASSERT_EQ(wrong.lines.at(0), WrongChordMessage);
                                }
                            }
                            // The same chord with the given note elsewhere in it.
                            for (int other = 0; other < 3; ++other) {
                                if (other == position) continue;
                                const auto moved = SpellChord(given, kind, other);
                                if (!moved) continue;
                                RecordingMemo wrong;
                                ASSERT_EQ(Answer(given, kind, position, range.target, *moved, wrong),
                                          Verdict::NotThatInversion);
                                ASSERT_EQ(wrong.lines.at(0), WrongInversionMessage);
                            }
                        }
                        // So the loop of NewTask always ends.
                        ASSERT_GT(spellableKinds, 0);
                    }
                }
            }
        }
    }
    RecordProperty("combinations", static_cast<int>(combinations));
    std::cout << "task combinations checked: " << combinations << ", asked: " << asked << "\n";
}

}  // namespace
}  // namespace triadora::test
