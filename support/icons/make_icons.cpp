// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the trainers' icons in the metronome's manner: yellow on navy, five staff lines.
// Triadora: a triad of note heads on one stem. Stupelka: two note heads a step apart with
// a stair between them. Writes <name>-16/32/48/128.png and <name>.svg into the given
// directory, and with --preview also a sheet of every size enlarged.
// Run by hand (target update_program_icons); its output is committed.
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kYellow(255, 255, 0);
const QString kNoteHead = QString::fromUcs4(U"\U0001D158");
const QString kClef = QString::fromUcs4(U"\U0001D11E");

enum class Program { Triadora, Stupelka };

struct Shape {
    QPainterPath path;
    bool smooth;  // antialiased; lines and stems stay on whole pixels
};

// A close-up of the middle three lines of a staff, so that the notes stay big enough to
// read at 16 pixels; lines on whole pixels so that the small sizes stay crisp.
struct Staff {
    double size;
    double spacing;
    double thickness;
    double middle;  // centre of the middle line
    std::vector<double> lineTops;

    explicit Staff(int pixels)
        : size(pixels), spacing(pixels / 4.0), thickness(std::max(1.0, std::round(pixels / 32.0))) {
        middle = std::round(size / 2.0 - thickness / 2.0) + thickness / 2.0;
        for (int i = -1; i <= 1; ++i) {
            lineTops.push_back(std::round(middle + i * spacing - thickness / 2.0));
        }
    }
    // Centre of staff position p: 4 the middle line, one position a line or a space.
    double PositionY(double p) const { return middle - (p - 4) * spacing / 2.0; }
};

QPainterPath Rect(double x, double y, double w, double h) {
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

// A glyph outline scaled to the given height, its box centred on (cx, cy).
QPainterPath Glyph(const QFont& font, const QString& text, double height, double cx, double cy) {
    QPainterPath glyph;
    glyph.addText(0, 0, font, text);
    const QRectF box = glyph.boundingRect();
    const double scale = height / box.height();
    QTransform t;
    t.translate(cx, cy);
    t.scale(scale, scale);
    t.translate(-box.center().x(), -box.center().y());
    return t.map(glyph);
}

// A printed head fills a space and touches both lines.
QPainterPath Head(const QFont& font, const QString& glyph, const Staff& s, double x,
                  double position) {
    return Glyph(font, glyph, s.spacing * 1.1, x, s.PositionY(position));
}

std::vector<Shape> Art(Program program, const QFont& font, int pixels) {
    const Staff s(pixels);
    std::vector<Shape> shapes;
    for (double y : s.lineTops) shapes.push_back({Rect(0, y, s.size, s.thickness), false});
    if (program == Program::Triadora) {
        // A root-position triad on the three lines, stem up.
        const double x = s.size * 0.42;
        double right = 0;
        for (int p = 2; p <= 6; p += 2) {
            QPainterPath head = Head(font, kNoteHead, s, x, p);
            right = head.boundingRect().right();
            shapes.push_back({head, true});
        }
        const double stemWidth = std::max(1.0, std::round(s.thickness * 1.5));
        const double stemX = std::round(right - stemWidth);
        const double stemTop = std::round(s.size * 0.04);
        shapes.push_back(
            {Rect(stemX, stemTop, stemWidth, std::round(s.PositionY(2)) - stemTop), false});
        return shapes;
    }

    // Two notes a fifth apart and a stair up from one to the other, its treads in the spaces
    // so that they do not run into the lines.
    const QPainterPath low = Head(font, kNoteHead, s, s.size * 0.17, 2);
    const QPainterPath high = Head(font, kNoteHead, s, s.size * 0.83, 6);
    shapes.push_back({low, true});
    shapes.push_back({high, true});
    const double w = pixels < 32 ? 1.0 : 2.0 * s.thickness;
    const double gap = std::round(s.spacing * 0.12);
    const double x0 = std::round(low.boundingRect().right() + gap);
    const double x2 = std::round(high.boundingRect().left() - gap) - w;
    const double x1 = std::round((x0 + x2) / 2.0);
    const double yLow = std::round(s.PositionY(2) - w / 2.0);
    const double y3 = std::round(s.PositionY(3) - w / 2.0);
    const double y5 = std::round(s.PositionY(5) - w / 2.0);
    const double yHigh = std::round(s.PositionY(6) - w / 2.0);
    QPainterPath stair;
    stair.addRect(x0, y3, w, yLow - y3 + w);
    stair.addRect(x0, y3, x1 - x0, w);
    stair.addRect(x1, y5, w, y3 - y5 + w);
    stair.addRect(x1, y5, x2 - x1, w);
    stair.addRect(x2, yHigh, w, y5 - yHigh + w);
    shapes.push_back({stair.simplified(), false});
    return shapes;
}

QImage Draw(Program program, const QFont& font, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(kNavy);
    QPainter p(&image);
    for (const Shape& shape : Art(program, font, size)) {
        p.setRenderHint(QPainter::Antialiasing, shape.smooth);
        p.fillPath(shape.path, kYellow);
    }
    return image;
}

QString PathData(const QPainterPath& path) {
    QString d;
    QTextStream out(&d);
    out.setRealNumberPrecision(5);
    int i = 0;
    while (i < path.elementCount()) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out << 'M' << e.x << ' ' << e.y << ' ';
            ++i;
            break;
        case QPainterPath::LineToElement:
            out << 'L' << e.x << ' ' << e.y << ' ';
            ++i;
            break;
        case QPainterPath::CurveToElement:
            out << 'C';
            for (int k = 0; k < 3; ++k) {
                out << path.elementAt(i + k).x << ' ' << path.elementAt(i + k).y << ' ';
            }
            i += 3;
            break;
        case QPainterPath::CurveToDataElement:
            ++i;
            break;
        }
    }
    out << 'Z';
    return d;
}

QString Svg(Program program, const QFont& font) {
    QString svg;
    QTextStream out(&svg);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
           "viewBox=\"0 0 128 128\">\n"
        << "  <rect width=\"128\" height=\"128\" fill=\"" << kNavy.name() << "\"/>\n";
    for (const Shape& shape : Art(program, font, 128)) {
        const char* rule = shape.path.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd";
        out << "  <path fill=\"" << kYellow.name() << "\" fill-rule=\"" << rule << "\" d=\""
            << PathData(shape.path) << "\"/>\n";
    }
    out << "</svg>\n";
    return svg;
}

// Every size side by side, enlarged without smoothing, for judging the pixels.
QImage Preview(const QFont& font) {
    const int cell = 400;
    QImage sheet(cell * 4, cell * 2, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int row = 0;
    for (Program program : {Program::Triadora, Program::Stupelka}) {
        int column = 0;
        for (int size : {16, 32, 48, 128}) {
            const QImage icon = Draw(program, font, size);
            const int scale = (cell - 16) / size;
            p.drawImage(QPoint(column * cell + 8, row * cell + 8),
                        icon.scaled(size * scale, size * scale));
            ++column;
        }
        ++row;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && !(args.size() == 5 && args[3] == QStringLiteral("--preview"))) {
        std::fprintf(stderr, "usage: %s <FreeSerif.ttf> <output directory> [--preview <png>]\n",
                     argv[0]);
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(args[1]);
    if (id < 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(100);
    const QFontMetricsF metrics(font);
    if (!metrics.inFontUcs4(kNoteHead.toUcs4().front()) || !metrics.inFontUcs4(kClef.toUcs4().front())) {
        std::fprintf(stderr, "%s has no music symbols\n", argv[1]);
        return 1;
    }
    const QString dir = args[2];
    const std::pair<Program, QString> programs[] = {{Program::Triadora, QStringLiteral("triadora")},
                                                    {Program::Stupelka, QStringLiteral("stupelka")}};
    for (const auto& [program, name] : programs) {
        for (int size : {16, 32, 48, 128}) {
            const QString file = QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(size);
            if (!Draw(program, font, size).save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
        QFile svg(QStringLiteral("%1/%2.svg").arg(dir, name));
        if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
            return 1;
        }
        svg.write(Svg(program, font).toUtf8());
    }
    if (args.size() == 5 && !Preview(font).save(args[4])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[4]));
        return 1;
    }
    return 0;
}
