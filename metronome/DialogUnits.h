// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>

namespace metronome {

// Windows dialog units of a dialog font: a quarter of the average character width across,
// an eighth of the character height down.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Map(int x, int y, int width, int height) const;

  private:
    int baseX_;
    int baseY_;
};

}  // namespace metronome
