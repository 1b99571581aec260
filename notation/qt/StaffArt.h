#pragma once

#include <QImage>
#include <memory>
#include <vector>

#include "Canvas.h"

namespace notation {

class QImageCanvas;

// The clean staff pictures, 209 x 215, as RGB32 copies the caller may draw on.
QImage BassStaffPicture();
QImage TrebleStaffPicture();

// The seven note sprites, loaded once and kept as RGB32 images with canvases over them.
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
