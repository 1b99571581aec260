// SPDX-License-Identifier: GPL-3.0-or-later
// Every task NewTask can make, checked without sampling: which given notes each target brings,
// which tasks are asked, and that each asked task accepts its right answer and turns down near
// misses with the right message.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ChordTask.h"
#include "Keyboard.h"
#include "TaskTestSupport.h"

namespace triadora::test {
namespace {

// The given notes a task may bring, written out for each target as the student sees them:
// every natural from lowest to highest, each as it is or with a flat or a sharp (never a
// double accidental). Octaves as TNote counts them, one above scientific pitch notation.
struct GivenRange {
    int target;  // 0 bass staff, 1 treble staff, 2 keyboard strip
    notation::TNote lowest, highest;
};
const GivenRange kGivenRanges[] = {
    // E2, on the first ledger line below the staff, up to G3 in its top space.
    {0, Note(3, E, 0), Note(4, G, 0)},
    // B3, just below middle C's ledger line, up to A5 on the first ledger line above.
    {1, Note(4, B, 0), Note(6, A, 0)},
    // Five octaves of the strip, A1 to A6.
    {2, Note(2, A, 0), Note(7, A, 0)},
};

// Every given note of a range, lowest first.
std::vector<notation::TNote> GivenNotes(const GivenRange& range) {
    std::vector<notation::TNote> out;
    for (int d = range.lowest.Diatonic(); d <= range.highest.Diatonic(); ++d) {
        for (int accidental = -1; accidental <= 1; ++accidental) {
            notation::TNote n;
            n.SetDiatonic(static_cast<std::uint8_t>(d));
            n.SetAccidental(accidental);
            n.IsGiven = true;
            out.push_back(n);
        }
    }
    return out;
}

// A note as its written position and accidental, for comparing sets of notes.
using Written = std::pair<int, int>;
Written WrittenAs(const notation::TNote& n) { return {n.Diatonic(), n.Accidental()}; }

TEST(ChordTaskExhaustive, NewTaskGivesEveryNoteOfItsTargetsRangeAndNoOther) {
    notation::Random random(11);
    for (const GivenRange& range : kGivenRanges) {
        std::set<Written> expected;
        for (const notation::TNote& n : GivenNotes(range)) expected.insert(WrittenAs(n));
        // Far more tasks than notes: each note is drawn at least once (fixed seed).
        std::set<Written> given;
        for (int round = 0; round < 6000; ++round) {
            ChordTask task;
            RecordingMemo memo;
            task.NewTask({round % 3, range.target, round % 2 == 0}, random, memo);
            given.insert(WrittenAs(task.Chord.NoteAt(0)));
        }
        for (const Written& w : given)
            EXPECT_TRUE(expected.count(w)) << "target " << range.target << " gave diatonic "
                                           << w.first << " accidental " << w.second;
        for (const Written& w : expected)
            EXPECT_TRUE(given.count(w)) << "target " << range.target << " never gave diatonic "
                                        << w.first << " accidental " << w.second;
    }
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
    return task.Check({2, target, true}, random, memo).Result;
}

TEST(ChordTaskExhaustive, EveryTaskIsAskedExactlyWhenSpellableAndAnswerable) {
    long combinations = 0;
    long asked = 0;
    for (const GivenRange& range : kGivenRanges) {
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
