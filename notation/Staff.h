// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace notation {

// Geometry of the staff pictures both trainers draw on and point at.
inline constexpr int StaffTopLineY = 70;
inline constexpr int BassTopLineDiatonic = 33;    // the A of pitch 57
inline constexpr int TrebleTopLineDiatonic = 45;  // the F of pitch 77

// The staff position under pointer row y, 7 rows a position, kept in one byte. The quotient
// truncates toward zero, so rows 64..69 map like rows 70..76 (the position below the line).
constexpr std::uint8_t StaffPositionAt(int topLineDiatonic, int y) {
    return static_cast<std::uint8_t>((topLineDiatonic - 1 - (y - StaffTopLineY) / 7) & 0xFF);
}

}  // namespace notation
