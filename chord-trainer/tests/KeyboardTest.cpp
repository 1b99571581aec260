// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "Keyboard.h"
#include "TaskTestSupport.h"

namespace triadora::test {
namespace {

TEST(KeyAt, ZonesAndClamps) {
    struct Case {
        int x, y, pitch;
    };
    for (const Case& c : {
             Case{0, 0, 21}, Case{4, 30, 21},      // black-key zone left of A0: none, clamped
             Case{8, 10, 22}, Case{8, 40, 21},     // A sharp 0 over its white neighbour
             Case{5, 30, 21}, Case{11, 31, 23},    // y 31 is below every black zone
             Case{19, 10, 23}, Case{21, 30, 23},   // no black key left of C1
             Case{22, 10, 24}, Case{26, 30, 24},
             Case{30, 0, 25}, Case{37, 30, 25},    // C sharp 1: one pixel wider than drawn
             Case{38, 0, 26},
             Case{570, 10, 108}, Case{600, 10, 108}, Case{600, 45, 108},
             Case{262, 5, 61}, Case{262, 45, 60},  // C sharp 4 over C4 (white key 23)
         }) {
        EXPECT_EQ(KeyAt(c.x, c.y), c.pitch) << c.x << "," << c.y;
    }
}

TEST(KeyAt, EveryKeyIsReachableAndOrdered) {
    // Walking the bottom row meets each white key; the top row each black key between them.
    std::set<int> reached;
    for (int x = 0; x < 572; ++x) {
        reached.insert(KeyAt(x, 45));
        reached.insert(KeyAt(x, 0));
    }
    EXPECT_EQ(reached.size(), 88u);
    EXPECT_EQ(*reached.begin(), 21);
    EXPECT_EQ(*reached.rbegin(), 108);
}

TEST(SpellKey, WritesSharpsAndBFlat) {
    struct Case {
        int pitch, step, accidental;
    };
    for (const Case& c : {Case{60, C, 0}, Case{61, C, 1}, Case{63, D, 1}, Case{66, F, 1},
                          Case{68, G, 1}, Case{70, B, -1}, Case{71, B, 0}, Case{21, A, 0},
                          Case{108, C, 0}}) {
        notation::TNote n;
        ASSERT_TRUE(SpellKey(static_cast<std::uint8_t>(c.pitch), n));
        EXPECT_EQ(n.Step(), c.step) << c.pitch;
        EXPECT_EQ(n.Accidental(), c.accidental) << c.pitch;
        EXPECT_EQ(n.Octave(), c.pitch / 12) << c.pitch;
    }
    for (int p = 21; p <= 108; ++p) {
        notation::TNote n;
        EXPECT_TRUE(SpellKey(static_cast<std::uint8_t>(p), n)) << p;
    }
}

TEST(KeyboardLayout, EightyEightKeysColouredFromTheChord) {
    notation::TChord chord;
    chord.Add(Note(5, F, -1, true));  // F flat 4 lights the E4 key
    chord.Add(Note(5, G, 1));         // G sharp 4, a black key
    const auto keys = KeyboardLayout(chord);
    int white = 0, black = 0, lastRight = 0;
    std::set<int> pitches;
    for (const KeyPaint& k : keys) {
        (k.black ? black : white)++;
        pitches.insert(k.pitch);
        lastRight = std::max(lastRight, k.x + k.width);
        const KeyColour expected = k.pitch == 64   ? KeyColour::Given
                                   : k.pitch == 68 ? KeyColour::Student
                                   : k.black       ? KeyColour::Black
                                                   : KeyColour::White;
        EXPECT_EQ(k.colour, expected) << int{k.pitch};
        // Each key's zone answers with its own pitch.
        EXPECT_EQ(KeyAt(k.x + k.width / 2, k.black ? 10 : 45), k.pitch);
    }
    EXPECT_EQ(white, 52);
    EXPECT_EQ(black, 36);
    EXPECT_EQ(pitches.size(), 88u);
    EXPECT_EQ(lastRight, 573) << "the last white key's right edge is x 572";
}

}  // namespace
}  // namespace triadora::test
