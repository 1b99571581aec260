// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program icon: a yellow treble clef over five yellow staff lines on navy.
// Writes metronome-16/32/48/128.png and metronome.svg into the given directory.
// Run by hand (target metronome_icon); its output is committed.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kYellow(255, 255, 0);
// The clef lies beyond U+FFFF and takes two UTF-16 units in a QString, hence the conversion from
// UCS-4.
const QString kClef = QString::fromUcs4(U"\U0001D11E");

// Staff measures in pixels, shared by the PNG and SVG drawing so that both have the same
// proportions.
struct Layout {
    double spacing;  // distance between staff lines
    double top;      // y of the top line
    double lineWidth;
};

// Centres five lines on the square. Size 128 gives spacing 16, lines from y = 32 to 96 and width
// 4; size 16 gives spacing 2, lines from 4 to 12 and the minimum width of 1.
Layout LayoutFor(double size) {
    const double spacing = size / 8.0;
    return {spacing, size / 2.0 - 2.0 * spacing, std::max(1.0, size / 32.0)};
}

// The clef as an outline, scaled so that it spans from above the staff to below it and
// centred across, with its curl around the second line from the bottom as in print.
QPainterPath ClefPath(const QFont& font, double size) {
    QPainterPath glyph;
    glyph.addText(0, 0, font, kClef);
    const QRectF box = glyph.boundingRect();
    // The clef takes 94 % of the height, which with the 3 % offset at the top leaves 3 % at the
    // bottom.
    const double scale = size * 0.94 / box.height();
    QTransform t;
    // QTransform applies the last added step first: the glyph's top centre moves to the origin, is
    // scaled there and then goes to its place. Another order would scale the offsets too.
    t.translate(size / 2.0, size * 0.03);
    t.scale(scale, scale);
    t.translate(-box.center().x(), -box.top());
    return t.map(glyph);
}

QImage Draw(const QFont& font, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(kNavy);
    QPainter p(&image);
    const Layout l = LayoutFor(size);
    for (int i = 0; i < 5; ++i) {
        // Whole-pixel positions and heights keep the lines sharp: at size 16 the first line's 3.5
        // becomes 4, with a height of 1.
        const double y = std::round(l.top + i * l.spacing - l.lineWidth / 2.0);
        p.fillRect(QRectF(0, y, size, std::round(l.lineWidth)), kYellow);
    }
    // Turned on after the lines are drawn, as only the curved clef needs smooth edges.
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ClefPath(font, size), kYellow);
    return image;
}

// Translates the painter path element by element into the M, L and C commands of SVG path data.
QString SvgPath(const QPainterPath& path) {
    QString d;
    QTextStream out(&d);
    out.setRealNumberPrecision(5);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out << 'M' << e.x << ' ' << e.y << ' ';
        } else if (e.isLineTo()) {
            out << 'L' << e.x << ' ' << e.y << ' ';
        } else if (e.type == QPainterPath::CurveToElement) {
            // Qt stores a cubic curve as three elements: the first control point, the second one
            // and the end point. All three go into one C command, and the index then skips the two
            // used here.
            const auto c2 = path.elementAt(i + 1);
            const auto end = path.elementAt(i + 2);
            out << 'C' << e.x << ' ' << e.y << ' ' << c2.x << ' ' << c2.y << ' ' << end.x << ' '
                << end.y << ' ';
            i += 2;
        }
    }
    return d.trimmed();
}

QString Svg(const QFont& font) {
    const int size = 128;
    const Layout l = LayoutFor(size);
    QString svg;
    QTextStream out(&svg);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
           "viewBox=\"0 0 128 128\">\n";
    out << "  <rect width=\"128\" height=\"128\" fill=\"#000080\"/>\n";
    for (int i = 0; i < 5; ++i) {
        // Unlike in Draw, the positions are not rounded, since a vector image has no pixel grid of
        // its own.
        out << "  <rect x=\"0\" y=\"" << l.top + i * l.spacing - l.lineWidth / 2.0
            << "\" width=\"128\" height=\"" << l.lineWidth << "\" fill=\"#ffff00\"/>\n";
    }
    out << "  <path fill=\"#ffff00\" fill-rule=\"nonzero\" d=\"" << SvgPath(ClefPath(font, size))
        << "\"/>\n</svg>\n";
    return svg;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is created; it lets the program draw without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <FreeSerif.ttf> <output directory>\n", argv[0]);
        return 2;
    }
    // Needs the application object above, because the font database works only once that exists.
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (id < 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    // Any reasonable size would do, as ClefPath scales the outline to the icon.
    font.setPixelSize(100);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 32, 48, 128}) {
        // The file format follows from the .png suffix.
        if (!Draw(font, size).save(QStringLiteral("%1/metronome-%2.png").arg(dir).arg(size))) {
            std::fprintf(stderr, "cannot write the %d-pixel icon\n", size);
            return 1;
        }
    }
    QFile svg(dir + QStringLiteral("/metronome.svg"));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    svg.write(Svg(font).toUtf8());
    return 0;
}
