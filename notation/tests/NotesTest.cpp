// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "NoteTestSupport.h"
#include "Notes.h"
#include "Staff.h"

using notation::HalfStepCount;
using notation::NoteName;
using notation::TNote;
using notation_test::MakeNote;

// Checks note arithmetic, names, and the key and pointer mappings against tables of worked values.
// A note is held as octave, step and accidental: the pitch is 12 per octave plus the step's half
// steps plus the accidental, and the diatonic index is 7 per octave plus the step. Both results
// live in one byte, so several tables go past 255 or below 0 on purpose. The later tests tie the
// separate helpers back to the pitch that the note itself reports.
TEST(TNote, NewNoteIsLowCNatural) {
    TNote n;
    EXPECT_EQ(n.Pitch(), 0);
    EXPECT_EQ(n.Diatonic(), 0);
    EXPECT_EQ(NoteName(n.Pitch()), "До");
    EXPECT_FALSE(n.IsGiven);
    EXPECT_FALSE(n.ShowNatural);
    EXPECT_EQ(n.Shift, 0);
}

// A value outside -2 to 2 is ignored, not clamped: from 1, setting -3 leaves 1, where clamping
// would give -2.
TEST(TNote, SetAccidentalKeepsRangeMinus2To2) {
    struct Case {
        int start, value, expected;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{1, -3, 1}, Case{-1, 100, -1}, Case{0, 2, 2},
                          Case{0, -2, -2}, Case{2, 3, 2}, Case{-2, -3, -2}}) {
        TNote n;
        n.SetAccidental(c.start);
        n.SetAccidental(c.value);
        EXPECT_EQ(n.Accidental(), c.expected) << c.start << " then " << c.value;
    }
}

// Octave 21, step 4, sharp is 252 + 7 + 1 = 260, which wraps to pitch 4. Octave 37 has index 259,
// which wraps to 3.
TEST(TNote, PitchAndDiatonicWrapInOneByte) {
    struct Case {
        int octave, step, accidental, pitch, diatonic;
    };
    for (const Case& c : {
             Case{5, 0, 0, 60, 35},     // middle C
             Case{5, 5, 0, 69, 40},     // A 440
             Case{0, 0, -1, 255, 0},    // C flat below pitch 0
             Case{0, 0, -2, 254, 0},
             Case{21, 4, 1, 4, 151},    // sharp G far up
             Case{37, 0, 0, 188, 3},    // diatonic index wraps from octave 37
             Case{4, 5, 0, 57, 33},     // bass staff top line
             Case{6, 3, 0, 77, 45},     // treble staff top line
         }) {
        const TNote n = MakeNote(c.octave, c.step, c.accidental);
        EXPECT_EQ(n.Pitch(), c.pitch) << c.octave << "/" << c.step << "/" << c.accidental;
        EXPECT_EQ(n.Diatonic(), c.diatonic) << c.octave << "/" << c.step;
    }
}

TEST(TNote, SetDiatonicKeepsAccidental) {
    TNote n;
    n.SetAccidental(-1);
    // The index splits by sevens: 33 is 4 * 7 + 5, so octave 4, step 5.
    n.SetDiatonic(33);
    EXPECT_EQ(n.Octave(), 4);
    EXPECT_EQ(n.Step(), 5);
    EXPECT_EQ(n.Accidental(), -1);
    n.SetAccidental(0);
    EXPECT_EQ(n.Pitch(), 57);
    n.SetAccidental(2);
    n.SetDiatonic(45);
    EXPECT_EQ(n.Octave(), 6);
    EXPECT_EQ(n.Step(), 3);
    EXPECT_EQ(n.Accidental(), 2);
}

// Pitches an octave apart share a name, up to the end of the byte: 251 is 20 * 12 + 11, so it is
// named like 71.
TEST(NoteName, DependsOnPitchClassOnly) {
    struct Case {
        int pitch;
        const char* name;
    };
    for (const Case& c : {Case{60, "До"}, Case{72, "До"}, Case{62, "Ре"}, Case{64, "Ми"},
                          Case{65, "Фа"}, Case{67, "Соль"}, Case{69, "Ля"}, Case{71, "Си"},
                          Case{0, "До"}, Case{251, "Си"}}) {
        EXPECT_EQ(NoteName(static_cast<std::uint8_t>(c.pitch)), c.name) << c.pitch;
    }
}

// Counts the E-F and B-C gaps passed when climbing d steps from a G. Each seven steps add two: 255
// is 36 * 7 + 3, giving 72 + 1 = 73.
TEST(HalfStepCount, CountsHalfStepsUpFromG) {
    struct Case {
        int d, count;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{5, 1}, Case{6, 2},
                          Case{7, 2}, Case{10, 3}, Case{13, 4}, Case{255, 73}}) {
        EXPECT_EQ(HalfStepCount(static_cast<std::uint8_t>(c.d)), c.count) << c.d;
    }
}

TEST(HalfStepCount, GivesNaturalPitchOfEveryStaffPosition) {
    // The label and the keyboard turn a staff position into its natural pitch this way.
    for (int d = 11; d < 200; ++d) {
        TNote n;
        n.SetDiatonic(static_cast<std::uint8_t>(d));
        // For d = 35 the offset from G is 24, which holds 7 half steps, so 70 - 3 - 7 = 60. The
        // loop starts at 11, since a smaller d would make the offset wrap and break the formula.
        const int p = (2 * d - 3 - HalfStepCount(static_cast<std::uint8_t>((d - 11) & 0xFF))) & 0xFF;
        EXPECT_EQ(p, n.Pitch()) << d;
    }
}

TEST(ApplyAccidentalKey, StepsThroughTheAccidentalsAndTogglesTheNatural) {
    TNote n;
    const struct {
        char32_t key;
        bool taken;
        int accidental;
        bool natural;
    } steps[] = {{U'+', true, 1, false},  {U'+', true, 2, false},  {U'+', true, 2, false},
                 {U'-', true, 1, false},  {U'*', true, 1, true},   {U'x', false, 1, true},
                 {U'-', true, 0, true},   {U'-', true, -1, true},  {U'-', true, -2, true},
                 {U'-', true, -2, true},  {U'*', true, -2, false}, {U'=', false, -2, false}};
    // One note runs through all the rows, so their order matters. A plus or minus at the limit is
    // still taken though nothing changes; an untaken key leaves both fields alone.
    for (const auto& s : steps) {
        EXPECT_EQ(notation::ApplyAccidentalKey(n, s.key), s.taken);
        EXPECT_EQ(n.Accidental(), s.accidental);
        EXPECT_EQ(n.ShowNatural, s.natural);
    }
}

TEST(StaffPositionAt, MapsPointerRowsToPositionsInOneByte) {
    struct Case {
        int topLine, y, position;
    };
    // Positions step every 7 rows from row 70, with the division cut towards zero, so rows 64 to
    // 76 share one position. Row 500 gives 32 - 61 = -29, stored as 227.
    for (const Case& c : {Case{33, 70, 32}, Case{33, 66, 32}, Case{33, 64, 32}, Case{33, 76, 32},
                          Case{33, 77, 31}, Case{33, 63, 33}, Case{45, 70, 44}, Case{45, 214, 24},
                          Case{33, -1000, 184}, Case{33, 500, 227}}) {
        EXPECT_EQ(notation::StaffPositionAt(c.topLine, c.y), c.position) << c.topLine << "," << c.y;
    }
}
