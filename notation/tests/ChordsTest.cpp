// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Chords.h"

using notation::TChord;
using notation::TNote;

namespace {

TNote At(int diatonic, int accidental = 0, bool given = false) {
    TNote n;
    n.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    n.SetAccidental(accidental);
    n.IsGiven = given;
    return n;
}

// Reads the notes in the chord's own order, so a comparison with the result also checks the
// sorting.
std::vector<int> Diatonics(const TChord& c) {
    std::vector<int> out;
    for (int i = 0; i < c.Count(); ++i) out.push_back(c.NoteAt(i).Diatonic());
    return out;
}

std::vector<int> Shifts(const TChord& c) {
    std::vector<int> out;
    for (int i = 0; i < c.Count(); ++i) out.push_back(c.NoteAt(i).Shift);
    return out;
}

// Staff positions count seven to the octave whatever the accidental, so C4 is 5 * 7 and neighbours
// a second apart differ by 1.
constexpr int C4 = 35, D4 = 36, E4 = 37, F4 = 38, G4 = 39, B3 = 34;

}  // namespace

// Notes a second apart would overlap in one column, so the upper one is expected to move aside,
// unless the note below it has already moved.
TEST(TChord, ArrangeShiftsSecondsAlternately) {
    struct Case {
        std::vector<int> positions;
        std::vector<int> shifts;
    };
    // In C D E F, D moves away from C, E can return to column 0 because D has left it, and F moves
    // away from E. In C D F G, the gap between D and F starts a new pair.
    for (const Case& c : {
             Case{{C4, E4, G4}, {0, 0, 0}},
             Case{{C4, D4, E4}, {0, 1, 0}},
             Case{{B3, C4, D4}, {0, 1, 0}},
             Case{{C4, D4, F4, G4}, {0, 1, 0, 1}},
             Case{{C4, D4, E4, F4}, {0, 1, 0, 1}},
         }) {
        TChord chord;
        for (int d : c.positions) chord.Add(At(d));
        EXPECT_EQ(Shifts(chord), c.shifts);
    }
}

TEST(TChord, KeepsSortOrderWhateverTheOrderOfAdding) {
    TChord chord;
    chord.Add(At(E4));
    chord.Add(At(C4));
    // D arrives last but belongs in the middle. C and E alone need no shift, so the expected 1 can
    // only come from arranging the chord again after this note.
    chord.Add(At(D4));
    EXPECT_EQ(Diatonics(chord), (std::vector<int>{C4, D4, E4}));
    EXPECT_EQ(Shifts(chord), (std::vector<int>{0, 1, 0}));
}

TEST(TChord, SamePositionSortsByPitchAndSteps) {
    TChord chord;
    // The sharp goes in first, so the order checked below must come from sorting by pitch. Two
    // notes on one position collide just as a second does, hence the shift of 1.
    chord.Add(At(C4, 1));
    chord.Add(At(C4, 0));
    EXPECT_EQ(chord.NoteAt(0).Accidental(), 0);
    EXPECT_EQ(chord.NoteAt(1).Accidental(), 1);
    EXPECT_EQ(Shifts(chord), (std::vector<int>{0, 1}));
}

TEST(TChord, AddCopiesSpellingAndGivenButNotNaturalSign) {
    TNote n = At(E4, -1, true);
    // Each field set here differs from the value expected if it were reset, which shows whether
    // Add copies it (X) or drops it (ShowNatural, Shift, ShowName).
    n.ShowNatural = true;
    n.X = 77;
    n.Shift = 1;
    n.ShowName = true;
    TChord chord;
    chord.Add(n);
    const TNote& copy = chord.NoteAt(0);
    EXPECT_FALSE(copy.ShowNatural);
    EXPECT_TRUE(copy.IsGiven);
    EXPECT_EQ(copy.Accidental(), -1);
    EXPECT_EQ(copy.X, 77);
    EXPECT_EQ(copy.Shift, 0);
    EXPECT_FALSE(copy.ShowName);
    n.SetAccidental(1);
    EXPECT_EQ(chord.NoteAt(0).Accidental(), -1) << "the chord holds its own copy";
}

TEST(TChord, DeleteRearrangesAndEmptiesCleanly) {
    TChord chord;
    for (int d : {C4, D4, E4}) chord.Add(At(d));
    // Removing D leaves C and E two positions apart, so neither needs a shift.
    chord.Delete(1);
    EXPECT_EQ(Diatonics(chord), (std::vector<int>{C4, E4}));
    EXPECT_EQ(Shifts(chord), (std::vector<int>{0, 0}));
    // The rest is deleted from the end, so index 0 still names C afterwards. Clear is then tried
    // on a chord that is already empty.
    chord.Delete(1);
    chord.Delete(0);
    EXPECT_EQ(chord.Count(), 0);
    chord.Clear();
    EXPECT_EQ(chord.Count(), 0);
}

TEST(TChord, IndexLookups) {
    TChord chord;
    chord.Add(At(C4, 1));  // C sharp, pitch 61
    chord.Add(At(E4));     // pitch 64
    // The lookup goes by staff position alone: a natural C finds the C sharp.
    EXPECT_EQ(chord.IndexOfDiatonic(At(C4)), 0);
    EXPECT_EQ(chord.IndexOfDiatonic(At(D4)), -1);
    EXPECT_EQ(chord.IndexOfPitch(61), 0);
    EXPECT_EQ(chord.IndexOfPitch(64), 1);
    // Each value probes one edge: 60 is the natural of a note present only as a sharp, and 61 +
    // 256 would become 61 if cut to a byte, so it must not match.
    for (int absent : {-1, 256, 60, 61 + 256}) EXPECT_EQ(chord.IndexOfPitch(absent), -1) << absent;

    TChord enharmonic;  // E sharp and F: one pitch, two notes
    enharmonic.Add(At(F4));
    enharmonic.Add(At(E4, 1));
    // Both notes sound at 65. E sharp was added second but sorts first by position, and the lookup
    // gives the lower index.
    EXPECT_EQ(enharmonic.IndexOfPitch(65), 0);
}
