// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <array>
#include <memory>
#include <vector>

#include "Canvas.h"

namespace notation {

class QImageCanvas;

// The device pixel ratios the staff pictures and sprites are painted for.
inline constexpr std::array<qreal, 5> PictureRatios = {1, 1.25, 1.5, 2, 3};

// The painted ratio to draw at on a screen of the given devicePixelRatio: the nearest one not
// smaller, so a picture is only ever scaled down; the largest beyond it.
qreal PictureRatioFor(qreal devicePixelRatio);

// The clean staff pictures, 209 x 215 logical pixels, as RGB32 copies the caller may draw on,
// painted for one of PictureRatios (their devicePixelRatio).
QImage BassStaffPicture(qreal ratio = 1);
QImage TrebleStaffPicture(qreal ratio = 1);

// The same clean staff picture painted for another ratio, or a null image when picture is
// not a clean staff picture (e.g. has notes drawn on it).
QImage StaffPictureAt(const QImage& picture, qreal ratio);

// The seven note sprites, loaded once and kept as RGB32 images with canvases over them. Each
// canvas holds the 1x sprite and the sprite painted for every other ratio.
class SpriteSet {
  public:
    SpriteSet();
    ~SpriteSet();
    SpriteSet(const SpriteSet&) = delete;
    SpriteSet& operator=(const SpriteSet&) = delete;

    // withGivenHead false leaves Image1 out, as the interval trainer has no red head.
    const SpriteStore& Store(bool withGivenHead) const {
        return withGivenHead ? withGiven_ : withoutGiven_;
    }

  private:
    struct Sprite;
    std::vector<std::unique_ptr<Sprite>> sprites_;
    SpriteStore withGiven_;
    SpriteStore withoutGiven_;
};

}  // namespace notation
