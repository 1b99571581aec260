// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "Canvas.h"

namespace notation {

// A Canvas over a QImage in Format_RGB32; the image must outlive the canvas.
//
// Drawing is in logical pixels. An image whose devicePixelRatio is r holds r device pixels
// per logical one: lines and sprite corners are snapped to the device grid the same way
// everywhere (DevicePixel), so the staff's own lines and the ledger lines drawn over them
// coincide, and every line is LineWidth device pixels thick. At ratio 1 it is plain 1:1.
class QImageCanvas : public Canvas {
  public:
    explicit QImageCanvas(QImage& image);

    // The device pixel where logical coordinate v begins at ratio r.
    static int DevicePixel(int v, qreal r);
    // The thickness, in device pixels, of a one-pixel line at ratio r.
    static int LineWidth(qreal r);
    // The logical size of image: its device size over its ratio, rounded down.
    static QSize LogicalSize(const QImage& image);

    Rect ClipRect() const override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SetCopyMode(CopyMode mode) override { copyMode_ = mode; }
    CopyMode GetCopyMode() const override { return copyMode_; }
    // Takes the source's picture for this image's ratio (see AddRatio); a source painted
    // only for another ratio is scaled by nearest neighbour.
    void CopyFrom(int x, int y, const Canvas& source) override;
    void SetBackgroundMode(BackgroundMode mode) override { backgroundMode_ = mode; }
    BackgroundMode GetBackgroundMode() const override { return backgroundMode_; }
    // The text at the ratio's size, so a label is as sharp as the picture.
    void TextRect(const Rect& r, const std::string& utf8) override;

    QImage& Image() { return image_; }
    const QImage& Image() const { return image_; }

    // For a sprite: the same sprite painted for another device pixel ratio (the image's
    // own). The image must outlive the canvas.
    void AddRatio(const QImage& image);
    // The sprite's picture for ratio r, or its own image when none was painted for r.
    const QImage& ImageAt(qreal r) const;

  private:
    // Fills device rectangle [left, right) x [top, bottom), clipped to the image.
    void Fill(int left, int top, int right, int bottom);

    QImage& image_;
    std::vector<const QImage*> ratios_;
    QPoint pen_;
    CopyMode copyMode_ = CopyMode::Copy;
    BackgroundMode backgroundMode_ = BackgroundMode::Opaque;
};

}  // namespace notation
