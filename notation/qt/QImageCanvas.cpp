// SPDX-License-Identifier: GPL-3.0-or-later
#include "QImageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace notation {

namespace {

// Fill writes these values straight into the image's memory, so the top byte is 0xFF, as
// Format_RGB32 expects of its unused byte.
constexpr QRgb PenColour = 0xFF000000u;
constexpr QRgb LabelBackground = 0xFFFFFFFFu;

// The label font: the application's default family, unsmoothed so the label
// adds no colours to the staff.
QFont LabelFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Ratios are products of floating-point arithmetic, so two count as the same when they differ by
// less than a millionth.
bool SameRatio(qreal a, qreal b) {
    return std::abs(a - b) < 1e-6;
}

}  // namespace

QImageCanvas::QImageCanvas(QImage& image) : image_(image) {
    Q_ASSERT(image.isNull() || image.format() == QImage::Format_RGB32);
}

// Halves round upwards on both sides of zero, so the grid keeps its pattern for negative
// coordinates too: at ratio 1.5 the values -1, 0, 1, 2 give -1, 0, 2, 3.
int QImageCanvas::DevicePixel(int v, qreal r) {
    return static_cast<int>(std::floor(v * r + 0.5));
}

// Ratio 1.25 gives 1 and 1.5 gives 2. The lower bound keeps a line visible at ratios that would
// round to 0.
int QImageCanvas::LineWidth(qreal r) {
    return std::max(1, qRound(r));
}

// The small addend keeps a quotient that falls just short of a whole number from losing a pixel.
// An image 314 pixels wide at ratio 1.5 gives 209.33, so 209.
QSize QImageCanvas::LogicalSize(const QImage& image) {
    const qreal r = image.devicePixelRatio();
    return {static_cast<int>(image.width() / r + 1e-6), static_cast<int>(image.height() / r + 1e-6)};
}

Rect QImageCanvas::ClipRect() const {
    const QSize size = LogicalSize(image_);
    return Rect{0, 0, size.width(), size.height()};
}

void QImageCanvas::MoveTo(int x, int y) {
    pen_ = QPoint(x, y);
}

void QImageCanvas::Fill(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image_.width());
    bottom = std::min(bottom, image_.height());
    for (int row = top; row < bottom; ++row) {
        // scanLine detaches a QImage that shares its data, so drawing leaves other copies, such as
        // a kept clean picture, untouched.
        QRgb* line = reinterpret_cast<QRgb*>(image_.scanLine(row));
        // After clipping, right may lie below left; the inner max then makes the range empty
        // instead of reversed.
        std::fill(line + left, line + std::max(left, right), PenColour);
    }
}

// The end point is left out but becomes the new pen position, so a following LineTo starts by
// painting it. A call with the pen's own position draws nothing.
void QImageCanvas::LineTo(int x, int y) {
    const qreal r = image_.devicePixelRatio();
    const int width = LineWidth(r);
    const auto at = [r](int v) { return DevicePixel(v, r); };
    int x0 = pen_.x();
    int y0 = pen_.y();
    pen_ = QPoint(x, y);

    // Straight lines as one run of device pixels, so they have no seams at any ratio.
    if (y0 == y && x0 != x) {
        // The run is ordered left to right while still omitting x: from 2 to 5 it covers 2 to 4,
        // and from 5 to 2 it covers 3 to 5. Converting last + 1 rather than last makes it reach
        // the device pixel where the next logical one begins.
        const int first = x0 < x ? x0 : x + 1;
        const int last = x0 < x ? x - 1 : x0;
        Fill(at(first), at(y), at(last + 1), at(y) + width);
        return;
    }
    if (x0 == x && y0 != y) {
        const int first = y0 < y ? y0 : y + 1;
        const int last = y0 < y ? y - 1 : y0;
        Fill(at(x), at(first), at(x) + width, at(last + 1));
        return;
    }
    // Bresenham from the pen to (x, y), leaving the end point out.
    const int dx = std::abs(x - x0);
    // With dy negative, one error term serves all eight directions. From (0, 0) to (3, 1) the
    // error starts at 2 and the points painted are (0, 0), (1, 0) and (2, 1).
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    int error = dx + dy;
    while (x0 != x || y0 != y) {
        Fill(at(x0), at(y0), at(x0) + width, at(y0) + width);
        // Taken once before either step, so that both tests judge the same error and a diagonal
        // step can move x and y together.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void QImageCanvas::AddRatio(const QImage& image) {
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    // Only the address is kept, so the image must not move in memory either, as an element of a
    // growing vector would.
    ratios_.push_back(&image);
}

const QImage& QImageCanvas::ImageAt(qreal r) const {
    if (SameRatio(image_.devicePixelRatio(), r)) return image_;
    for (const QImage* image : ratios_)
        if (SameRatio(image->devicePixelRatio(), r)) return *image;
    // The fallback has a ratio other than r, which CopyFrom detects by comparing again before it
    // scales.
    return image_;
}

void QImageCanvas::CopyFrom(int x, int y, const Canvas& source) {
    const auto* sprite = dynamic_cast<const QImageCanvas*>(&source);
    if (sprite == nullptr) return;
    const qreal r = image_.devicePixelRatio();
    const QImage* from = &sprite->ImageAt(r);
    Q_ASSERT(from->isNull() || from->format() == QImage::Format_RGB32);
    // Declared outside the branch because from may point to it until the last row is copied.
    QImage scaled;
    if (!SameRatio(from->devicePixelRatio(), r)) {
        const QSize logical = LogicalSize(*from);
        // Rounding up keeps a partly covered last pixel: 10 logical pixels at ratio 1.25 become
        // 13. The conversion guarantees the 32-bit rows that the copy loop reads.
        scaled = from->scaled(qCeil(logical.width() * r), qCeil(logical.height() * r),
                              Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_RGB32);
        from = &scaled;
    }
    x = DevicePixel(x, r);
    y = DevicePixel(y, r);

    // From here on all values are device pixels. A sprite at x = -3 starts at column 0 of the
    // image and, through left - x, at its own column 3. Null images have no width and leave at the
    // test below.
    const int left = std::max(x, 0);
    const int right = std::min(x + from->width(), image_.width());
    const int top = std::max(y, 0);
    const int bottom = std::min(y + from->height(), image_.height());
    if (left >= right || top >= bottom) return;

    const auto count = static_cast<std::size_t>(right - left);
    for (int row = top; row < bottom; ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(from->constScanLine(row - y)) + (left - x);
        QRgb* out = reinterpret_cast<QRgb*>(image_.scanLine(row)) + left;
        if (copyMode_ == CopyMode::And) {
            // White in the sprite leaves the picture as it is and black turns it black, so a
            // sprite's white surround does not erase the staff.
            for (std::size_t i = 0; i < count; ++i) out[i] &= in[i];
        } else {
            std::memcpy(out, in, count * sizeof(QRgb));
        }
    }
}

void QImageCanvas::TextRect(const Rect& r, const std::string& utf8) {
    // Rect's right and bottom edges are exclusive while a QRect built from two points includes
    // both, hence the - 1: edges 10 and 20 give columns 10 to 19.
    const QRect box(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    if (box.isEmpty()) return;
    // Built on the first call that gets here, since the default font has to come from an
    // application object that already exists.
    static const QFont font = LabelFont();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));

    // The painter works in logical pixels: on an image of ratio r the glyphs are rendered
    // r times the font's size.
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setClipRect(box);
    painter.setFont(font);
    if (backgroundMode_ == BackgroundMode::Opaque) {
        // Like a text cell: the line's height by the text's advance, from the corner.
        const QFontMetrics metrics(font);
        painter.fillRect(
            QRect(box.topLeft(), QSize(metrics.horizontalAdvance(text), metrics.height())),
            QColor::fromRgb(LabelBackground));
    }
    painter.setPen(QColor::fromRgb(PenColour));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace notation
