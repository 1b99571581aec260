#include "QImageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace notation {

namespace {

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

}  // namespace

QImageCanvas::QImageCanvas(QImage& image) : image_(image) {
    Q_ASSERT(image.isNull() || image.format() == QImage::Format_RGB32);
}

Rect QImageCanvas::ClipRect() const {
    return Rect{0, 0, image_.width(), image_.height()};
}

void QImageCanvas::MoveTo(int x, int y) {
    pen_ = QPoint(x, y);
}

void QImageCanvas::LineTo(int x, int y) {
    // Bresenham from the pen to (x, y), leaving the end point out.
    int x0 = pen_.x();
    int y0 = pen_.y();
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    int error = dx + dy;
    const int width = image_.width();
    const int height = image_.height();
    while (x0 != x || y0 != y) {
        if (x0 >= 0 && x0 < width && y0 >= 0 && y0 < height)
            reinterpret_cast<QRgb*>(image_.scanLine(y0))[x0] = PenColour;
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
    pen_ = QPoint(x, y);
}

void QImageCanvas::CopyFrom(int x, int y, const Canvas& source) {
    const auto* sprite = dynamic_cast<const QImageCanvas*>(&source);
    if (sprite == nullptr) return;
    const QImage& from = sprite->image_;
    Q_ASSERT(from.isNull() || from.format() == QImage::Format_RGB32);

    const int left = std::max(x, 0);
    const int right = std::min(x + from.width(), image_.width());
    const int top = std::max(y, 0);
    const int bottom = std::min(y + from.height(), image_.height());
    if (left >= right || top >= bottom) return;

    const auto count = static_cast<std::size_t>(right - left);
    for (int row = top; row < bottom; ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(from.constScanLine(row - y)) + (left - x);
        QRgb* out = reinterpret_cast<QRgb*>(image_.scanLine(row)) + left;
        if (copyMode_ == CopyMode::And) {
            for (std::size_t i = 0; i < count; ++i) out[i] &= in[i];
        } else {
            std::memcpy(out, in, count * sizeof(QRgb));
        }
    }
}

void QImageCanvas::TextRect(const Rect& r, const std::string& utf8) {
    const QRect box(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    if (box.isEmpty()) return;
    static const QFont font = LabelFont();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));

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
