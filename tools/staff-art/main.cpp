// Paints the two staff pictures and the seven note sprites from FreeSerif's music
// glyphs, quantised to the 16-colour standard palette, and writes them as PNG.
//   staff-art <output-dir> [font-file]
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>
#include <cstdio>
#include <vector>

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

QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(White);
    return image;
}

QImage Staff() {
    QImage staff = Blank(209, 215);
    for (int row = 70; row <= 126; row += 14)
        for (int x = 1; x <= 207; ++x) staff.setPixel(x, row, Black);
    for (int row = 70; row <= 126; ++row) {
        staff.setPixel(1, row, Black);
        staff.setPixel(207, row, Black);
    }
    return staff;
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
    // Indexed PNG: the pictures hold palette colours only.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QString path = dir.filePath(QLatin1String(name) + QStringLiteral(".png"));
    if (!indexed.save(path)) {
        std::fprintf(stderr, "staff-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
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

    // Clef boxes: bass x 16..54, y 71..115; treble x 16..52, y 48..147 (inclusive).
    QImage bass = Staff();
    Stamp(bass, GlyphPath(font, BassClef), QRectF(16, 70.9, 39, 42));
    QImage treble = Staff();
    Stamp(treble, GlyphPath(font, TrebleClef), QRectF(16, 48, 37, 100));

    QImage given = Blank(23, 14);
    Stamp(given, GlyphPath(font, WholeNote), QRectF(0, 0, 23, 14), Red);
    QImage head = Blank(23, 14);
    Stamp(head, GlyphPath(font, WholeNote), QRectF(0, 0, 23, 14));
    QImage sharp = Blank(15, 36);
    Stamp(sharp, GlyphPath(font, SharpSign), QRectF(0.5, 0, 14, 36));
    QImage flat = Blank(12, 32);
    Stamp(flat, GlyphPath(font, FlatSign), QRectF(0, 0, 12, 32));
    QImage doubleSharp = Blank(14, 13);
    Stamp(doubleSharp, GlyphPath(font, DoubleSharpSign), QRectF(0, 0, 14, 13));
    QImage doubleFlat = Blank(24, 32);
    Stamp(doubleFlat, GlyphPath(font, DoubleFlatSign), QRectF(0, 0, 24, 32));
    QImage natural = Blank(8, 35);
    Stamp(natural, GlyphPath(font, NaturalSign), QRectF(0, 0, 8, 35));

    const bool ok = Save(bass, dir, "bass") && Save(treble, dir, "treble") &&
                    Save(given, dir, "Image1") && Save(head, dir, "Image3") &&
                    Save(sharp, dir, "Sharp") && Save(flat, dir, "Flat") &&
                    Save(doubleSharp, dir, "dSharp") && Save(doubleFlat, dir, "dFlat") &&
                    Save(natural, dir, "BCar");
    return ok ? 0 : 1;
}
