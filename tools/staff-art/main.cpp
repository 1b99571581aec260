// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the two staff pictures and the seven note sprites from FreeSerif's music
// glyphs, quantised to the 16-colour standard palette, and writes them as PNG: at 1x
// (bass.png) and for each finer device pixel ratio the programs draw at (bass@1.5x.png).
//   staff-art <output-dir> [font-file]
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>
#include <QtMath>
#include <cstdio>
#include <vector>

#include "QImageCanvas.h"
#include "StaffArt.h"

namespace {

constexpr int Supersample = 16;
constexpr QRgb White = 0xFFFFFFFFu;
constexpr QRgb Silver = 0xFFC0C0C0u;
constexpr QRgb Grey = 0xFF808080u;
constexpr QRgb Black = 0xFF000000u;
constexpr QRgb Red = 0xFFFF0000u;

constexpr char32_t BassClef = 0x1D122;
constexpr char32_t TrebleClef = 0x1D11E;
constexpr char32_t SharpSign = 0x266F;
constexpr char32_t FlatSign = 0x266D;
constexpr char32_t NaturalSign = 0x266E;
constexpr char32_t DoubleSharpSign = 0x1D12A;
constexpr char32_t DoubleFlatSign = 0x1D12B;
constexpr char32_t WholeNote = 0x1D15D;

QPainterPath GlyphPath(const QRawFont& font, char32_t codePoint) {
    const QString text = QString::fromUcs4(&codePoint, 1);
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    if (glyphs.isEmpty() || glyphs.front() == 0) {
        std::fprintf(stderr, "staff-art: the font has no glyph U+%X\n", unsigned(codePoint));
        std::exit(1);
    }
    return font.pathForGlyph(glyphs.front());
}

// Coverage 0..1 of each pixel of a size-sized picture by the glyph, its ink box mapped
// onto target (in pixels; edges lie between pixels).
std::vector<double> Coverage(const QPainterPath& glyph, const QRectF& target, QSize size) {
    const QRectF ink = glyph.boundingRect();
    QTransform map;
    map.translate(target.left(), target.top());
    map.scale(target.width() / ink.width(), target.height() / ink.height());
    map.translate(-ink.left(), -ink.top());

    QImage big(size * Supersample, QImage::Format_Grayscale8);
    big.fill(0);
    {
        QPainter painter(&big);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(Supersample, Supersample);
        painter.fillPath(map.map(glyph), Qt::white);
    }
    std::vector<double> coverage(static_cast<std::size_t>(size.width() * size.height()));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            int sum = 0;
            for (int sy = 0; sy < Supersample; ++sy) {
                const uchar* line = big.constScanLine(y * Supersample + sy) + x * Supersample;
                for (int sx = 0; sx < Supersample; ++sx) sum += line[sx];
            }
            coverage[static_cast<std::size_t>(y * size.width() + x)] =
                sum / (255.0 * Supersample * Supersample);
        }
    return coverage;
}

// Solid ink where the glyph covers the pixel, grey and silver on its edges.
QRgb Quantise(double coverage, QRgb ink) {
    if (coverage >= 0.7) return ink;
    if (coverage >= 0.4) return Grey;
    if (coverage >= 0.15) return Silver;
    return White;
}

// ANDs the glyph's pixels onto picture, as the sprites are combined with the staff.
void Stamp(QImage& picture, const QPainterPath& glyph, const QRectF& target, QRgb ink = Black) {
    const std::vector<double> coverage = Coverage(glyph, target, picture.size());
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] &= Quantise(coverage[static_cast<std::size_t>(y * picture.width() + x)], ink);
    }
}

// A picture of the given logical size at ratio r, white.
QImage Blank(QSizeF logical, qreal r) {
    QImage image(qCeil(logical.width() * r), qCeil(logical.height() * r), QImage::Format_RGB32);
    image.fill(White);
    image.setDevicePixelRatio(r);
    return image;
}

// Five lines on rows 70..126 from x 1 to 207 and an upright line at each end, drawn by the
// programs' own canvas so that ledger lines drawn later fall on the same device rows.
QImage Staff(qreal r) {
    QImage staff = Blank(QSizeF(209, 215), r);
    notation::QImageCanvas canvas(staff);
    for (int row = 70; row <= 126; row += 14) {
        canvas.MoveTo(1, row);
        canvas.LineTo(208, row);
    }
    for (const int x : {1, 207}) {
        canvas.MoveTo(x, 70);
        canvas.LineTo(x, 127);
    }
    return staff;
}

bool Save(const QImage& image, const QDir& dir, const char* name, qreal r) {
    // Indexed PNG: the pictures hold palette colours only.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QString file = QLatin1String(name);
    if (r != 1) file += QLatin1Char('@') + QString::number(r) + QLatin1Char('x');
    const QString path = dir.filePath(file + QStringLiteral(".png"));
    if (!indexed.save(path)) {
        std::fprintf(stderr, "staff-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Every picture at ratio r: the glyph boxes below are in logical pixels, scaled by r.
bool PaintAll(const QRawFont& font, const QDir& dir, qreal r) {
    const auto box = [r](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(x * r, y * r, w * r, h * r);
    };
    // Clef boxes, inclusive: bass x 16..54, y 71..112 (its tail ends on the fourth line);
    // treble x 16..52, y 48..147.
    QImage bass = Staff(r);
    Stamp(bass, GlyphPath(font, BassClef), box(16, 70.9, 39, 42));
    QImage treble = Staff(r);
    Stamp(treble, GlyphPath(font, TrebleClef), box(16, 48, 37, 100));

    // At 1x a 14-row head cannot centre on a one-row line and sits half a pixel high; at a
    // finer ratio it is painted half a logical pixel lower, centred on its line or space,
    // in a sprite one device row taller where that needs it.
    const qreal headTop = r == 1 ? 0 : 0.5;
    const QSizeF headSize(23, 14 + headTop);
    QImage given = Blank(headSize, r);
    Stamp(given, GlyphPath(font, WholeNote), box(0, headTop, 23, 14), Red);
    QImage head = Blank(headSize, r);
    Stamp(head, GlyphPath(font, WholeNote), box(0, headTop, 23, 14));
    QImage sharp = Blank({15, 36}, r);
    Stamp(sharp, GlyphPath(font, SharpSign), box(0.5, 0, 14, 36));
    QImage flat = Blank({12, 32}, r);
    Stamp(flat, GlyphPath(font, FlatSign), box(0, 0, 12, 32));
    QImage doubleSharp = Blank({14, 13}, r);
    Stamp(doubleSharp, GlyphPath(font, DoubleSharpSign), box(0, 0, 14, 13));
    QImage doubleFlat = Blank({24, 32}, r);
    Stamp(doubleFlat, GlyphPath(font, DoubleFlatSign), box(0, 0, 24, 32));
    QImage natural = Blank({8, 35}, r);
    Stamp(natural, GlyphPath(font, NaturalSign), box(0, 0, 8, 35));

    return Save(bass, dir, "bass", r) && Save(treble, dir, "treble", r) &&
           Save(given, dir, "Image1", r) && Save(head, dir, "Image3", r) &&
           Save(sharp, dir, "Sharp", r) && Save(flat, dir, "Flat", r) &&
           Save(doubleSharp, dir, "dSharp", r) && Save(doubleFlat, dir, "dFlat", r) &&
           Save(natural, dir, "BCar", r);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: staff-art <output-dir> [font-file]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString fontFile =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : QStringLiteral("/usr/share/fonts/truetype/freefont/FreeSerif.ttf");
    const QRawFont font(fontFile, 1000);
    if (!font.isValid()) {
        std::fprintf(stderr, "staff-art: cannot load %s\n", qPrintable(fontFile));
        return 1;
    }

    for (const qreal r : notation::PictureRatios)
        if (!PaintAll(font, dir, r)) return 1;
    return 0;
}
