// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace notation {

// Edges as the picture gives them: Right and Bottom lie just past the last pixel.
struct Rect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

enum class CopyMode { Copy, And };
enum class BackgroundMode { Opaque, Transparent };

// What drawing a note needs from a picture; the programs put a QImage behind it,
// tests may put a recorder.
class Canvas {
  public:
    virtual ~Canvas() = default;
    // The picture's extent: 0, 0, width, height.
    virtual Rect ClipRect() const = 0;
    virtual void MoveTo(int x, int y) = 0;
    // One-pixel black pen; the end point is not drawn.
    virtual void LineTo(int x, int y) = 0;
    virtual void SetCopyMode(CopyMode mode) = 0;
    virtual CopyMode GetCopyMode() const = 0;
    // Copies the whole of source with its top-left at (x, y), in the current copy mode.
    virtual void CopyFrom(int x, int y, const Canvas& source) = 0;
    virtual void SetBackgroundMode(BackgroundMode mode) = 0;
    virtual BackgroundMode GetBackgroundMode() const = 0;
    // Text from the rectangle's top-left corner, on one line, clipped to the rectangle.
    virtual void TextRect(const Rect& r, const std::string& utf8) = 0;
};

// The note sprites; Image1 (the given note's red head) is absent in the interval trainer.
struct SpriteStore {
    const Canvas* Image1 = nullptr;
    const Canvas* Image3 = nullptr;
    const Canvas* Sharp = nullptr;
    const Canvas* Flat = nullptr;
    const Canvas* dSharp = nullptr;
    const Canvas* dFlat = nullptr;
    const Canvas* BCar = nullptr;
};

struct DrawSettings {
    const SpriteStore* Sprites = nullptr;
    bool TransparentLabel = false;
};

// Each program hands its sprites and label mode over at start; tests set them too.
void SetDrawSettings(const DrawSettings& settings);
const DrawSettings& GetDrawSettings();

}  // namespace notation
