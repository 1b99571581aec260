// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "Chords.h"

namespace triadora {

// Geometry of the 88-key strip: white key i spans x 11·i .. 11·i+12, y 0..50; the black
// key left of it x 11·i−3 .. 11·i+4, y 0..30.
inline constexpr int WhiteKeyCount = 52;
inline constexpr int WhiteKeyStep = 11;
inline constexpr int WhiteKeyWidth = 12;
inline constexpr int WhiteKeyHeight = 50;
inline constexpr int BlackKeyWidth = 7;
inline constexpr int BlackKeyHeight = 30;
inline constexpr std::uint8_t LowestKey = 21;
inline constexpr std::uint8_t HighestKey = 108;

bool HasBlackKeyLeft(int whiteIndex);
// Pitch of the black key whose (one pixel larger) zone holds the point, or 0.
std::uint8_t BlackKeyAt(int x, int y);
std::uint8_t WhiteKeyAt(int x);
// The key under a point of the strip, clamped to the keyboard's 21..108.
std::uint8_t KeyAt(int x, int y);

// Spells a key as the trainer writes it: naturals, C D F G sharp and B flat.
// False if the tables cannot spell it (a consistency guard).
bool SpellKey(std::uint8_t pitch, notation::TNote& note);

enum class KeyColour : std::uint32_t {
    White = 0xFFFFFF,
    Black = 0x000000,
    Given = 0xFF0000,
    Student = 0x008000,
};

struct KeyPaint {
    int x, y, width, height;  // the filled rectangle, outline included
    KeyColour colour;
    std::uint8_t pitch;
    bool black;
};

// The strip's keys in painting order, coloured from the chord: each black key comes
// right after the white key to its right, so it lies over both neighbours.
std::vector<KeyPaint> KeyboardLayout(const notation::TChord& chord);

}  // namespace triadora
