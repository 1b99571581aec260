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
            task.NewTask(
                {round % static_cast<int>(kExpectedGroups.size()), range.target, round % 2 == 0},
                random.Source(), memo);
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

// The only tasks turned down, by hand: the augmented triads on a B sharp root (an F triple
// sharp) or an F flat fifth (a B triple flat), and the diminished sevenths on a C flat or
// F flat root (a B or E triple flat) or a B sharp or E sharp seventh (a C or F triple sharp).
// The dominant and the half-diminished sevenths go on every given note.
bool Rejected(const notation::TNote& given, int kind, int position) {
    const int tones = ToneCount(kind);
    const int role = (Expected(kind).bassRole + position) % tones;
    const auto is = [&](int step, int accidental) {
        return given.Step() == step && given.Accidental() == accidental;
    };
    if (kind == 4 || kind == 8 || kind == 12)
        return (role == 0 && is(B, 1)) || (role == 2 && is(F, -1));
    if (kind >= 21 && kind <= 24)
        return (role == 0 && (is(C, -1) || is(F, -1))) || (role == 3 && (is(B, 1) || is(E, 1)));
    return false;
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
    return Checked(task, {2, target, true}, random, memo).Result;
}

// Every given note of each target, every item of "Проверить", every role and kind: asked
// exactly when the chord can be spelled, and then its right answer is right on a staff and on
// the strip, a tone a semitone off is wrong and the given note in another place is the wrong
// inversion. Each item has a kind for every given note and role, so NewTask always ends.
TEST(ChordTaskExhaustive, EveryTaskIsAskedExactlyWhenSpellableAndAnswerable) {
    long combinations = 0;
    long asked = 0;
    for (const GivenRange& range : kGivenRanges) {
        for (const notation::TNote& given : GivenNotes(range)) {
            for (const ExpectedGroup& group : kExpectedGroups) {
                const int tones = ToneCount(group.kinds.front());
                for (int high = 0; high < 2; ++high) {
                    for (int role = 0; role < (high ? tones : 1); ++role) {
                        int spellableKinds = 0;
                        for (int kind : group.kinds) {
                            ++combinations;
                            const int position = ExpectedPosition(kind, high != 0, role);
                            const auto chord = SpellChord(given, kind, position);
                            const bool spellable =
                                ChordSpellable(given, static_cast<std::uint8_t>(kind), position);
                            SCOPED_TRACE(::testing::Message()
                                         << "target " << range.target << " given pitch "
                                         << int{given.Pitch()} << " acc " << given.Accidental()
                                         << " kind " << kind << " position " << position);
                            ASSERT_EQ(spellable, chord.has_value());
                            ASSERT_EQ(spellable, !Rejected(given, kind, position));
                            if (!spellable) continue;
                            ++spellableKinds;
                            ++asked;

                            RecordingMemo memo;
                            ASSERT_EQ(Answer(given, kind, position, range.target, *chord, memo),
                                      Verdict::Right);

                            // One student note a semitone off.
                            for (std::size_t i = 0; i < chord->size(); ++i) {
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
                                    ASSERT_EQ(
                                        Answer(given, kind, position, range.target, off, wrong),
                                        Verdict::Wrong);
                                    ASSERT_EQ(wrong.lines.at(0), WrongChordMessage);
                                }
                            }
                            // The same chord with the given note elsewhere in it.
                            for (int other = 0; other < tones; ++other) {
                                if (other == position) continue;
                                const auto moved = SpellChord(given, kind, other);
                                if (!moved) continue;
                                RecordingMemo wrong;
                                ASSERT_EQ(
                                    Answer(given, kind, position, range.target, *moved, wrong),
                                    Verdict::NotThatInversion);
                                ASSERT_EQ(wrong.lines.at(0), WrongInversionMessage);
                            }
                        }
                        ASSERT_GT(spellableKinds, 0) << group.item << " role " << role;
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
