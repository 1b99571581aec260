// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogUnits.h"

#include <QFontMetrics>

namespace metronome {

namespace {

// Rounded like the system's MulDiv.
int Scale(int value, int numerator, int denominator) {
    // Adding half the denominator before the truncating division rounds non-negative values to
    // nearest: 7 units at a base of 6 give (42 + 2) / 4 = 11, not 10.
    return (value * numerator + denominator / 2) / denominator;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters over 26 give twice the average width, halved with rounding: 350 gives 13,
    // then 7.
    baseX_ = (alphabet / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
    return Scale(units, baseX_, 4);
}

int DialogUnits::Y(int units) const {
    return Scale(units, baseY_, 8);
}

QRect DialogUnits::Map(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

}  // namespace metronome
