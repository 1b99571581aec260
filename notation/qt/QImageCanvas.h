#pragma once

#include <QImage>
#include <QPoint>

#include "Canvas.h"

namespace notation {

// A Canvas over a QImage in Format_RGB32; the image must outlive the canvas.
class QImageCanvas : public Canvas {
  public:
    explicit QImageCanvas(QImage& image);

    Rect ClipRect() const override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SetCopyMode(CopyMode mode) override { copyMode_ = mode; }
    CopyMode GetCopyMode() const override { return copyMode_; }
    void CopyFrom(int x, int y, const Canvas& source) override;
    void SetBackgroundMode(BackgroundMode mode) override { backgroundMode_ = mode; }
    BackgroundMode GetBackgroundMode() const override { return backgroundMode_; }
    void TextRect(const Rect& r, const std::string& utf8) override;

    QImage& Image() { return image_; }
    const QImage& Image() const { return image_; }

  private:
    QImage& image_;
    QPoint pen_;
    CopyMode copyMode_ = CopyMode::Copy;
    BackgroundMode backgroundMode_ = BackgroundMode::Opaque;
};

}  // namespace notation
