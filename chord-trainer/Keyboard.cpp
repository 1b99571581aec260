// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keyboard.h"

namespace triadora {

using notation::HalfStepCount;

// Turns strip pixels into pitches, pitches into spelled notes, and a chord into coloured key
// rectangles. KeyAt asks for a black key first, because those lie over the white ones, then falls
// back to the white key and clamps the result. White key 0 is an A, so in each group of seven,
// indexes 2 and 5 are C and F, which have no black key on their left.
bool HasBlackKeyLeft(int whiteIndex) {
    const int r = whiteIndex % 7;
    return r != 2 && r != 5;
}

std::uint8_t BlackKeyAt(int x, int y) {
    if (y > BlackKeyHeight) return 0;
    // The shift by 3 starts zone k at 11·k−3: for k = 1 it is x 8..15, while the drawn key covers
    // 8..14.
    const int k = (x + 3) / WhiteKeyStep;
    if (x > WhiteKeyStep * k + 4) return 0;
    if (!HasBlackKeyLeft(k)) return 0;
    return static_cast<std::uint8_t>((2 * k + 20 - HalfStepCount(static_cast<std::uint8_t>(k))) &
                                     0xFF);
}

std::uint8_t WhiteKeyAt(int x) {
    const int k = x / WhiteKeyStep;
    return static_cast<std::uint8_t>(
        (2 * k + 21 - HalfStepCount(static_cast<std::uint8_t>(k + 1))) & 0xFF);
}

std::uint8_t KeyAt(int x, int y) {
    std::uint8_t m = BlackKeyAt(x, y);
    if (m == 0) m = WhiteKeyAt(x);
    if (m > HighestKey) return HighestKey;
    if (m < LowestKey) return LowestKey;
    return m;
}

bool SpellKey(std::uint8_t pitch, notation::TNote& note) {
    note.SetOctave(static_cast<std::uint8_t>(pitch / 12));
    note.SetStep(notation::SemitoneStep[pitch % 12]);
    note.SetAccidental(0);
    // The natural misses a black key by one semitone. Step 6 is B, so pitch 70 comes down from 71
    // as B flat; the others go up.
    if (note.Pitch() != pitch) note.SetAccidental(note.Step() == 6 ? -1 : 1);
    return note.Pitch() == pitch;
}

namespace {

KeyColour ColourOf(const notation::TChord& chord, int pitch, KeyColour unpressed) {
    const int j = chord.IndexOfPitch(pitch);
    if (j == -1) return unpressed;
    return chord.NoteAt(j).IsGiven ? KeyColour::Given : KeyColour::Student;
}

}  // namespace

std::vector<KeyPaint> KeyboardLayout(const notation::TChord& chord) {
    std::vector<KeyPaint> keys;
    keys.reserve(88);
    notation::TNote walker;
    walker.SetOctave(1);
    walker.SetStep(5);  // A0, pitch 21
    int prev = walker.Pitch();
    for (int i = 0; i < WhiteKeyCount; ++i) {
        const int p = walker.Pitch();
        keys.push_back({WhiteKeyStep * i, 0, WhiteKeyWidth, WhiteKeyHeight,
                        ColourOf(chord, p, KeyColour::White), static_cast<std::uint8_t>(p), false});
        // Two semitones between white neighbours leave room for one black key: 21 and 23 give 22.
        if (p - prev > 1) {
            keys.push_back({WhiteKeyStep * i - 3, 0, BlackKeyWidth, BlackKeyHeight,
                            ColourOf(chord, prev + 1, KeyColour::Black),
                            static_cast<std::uint8_t>(prev + 1), true});
        }
        prev = p;
        walker.SetDiatonic(static_cast<std::uint8_t>(walker.Diatonic() + 1));
    }
    return keys;
}

}  // namespace triadora
