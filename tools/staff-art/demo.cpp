// SPDX-License-Identifier: GPL-3.0-or-later
// Draws notes on both staff pictures with the programs' own drawing code and writes pictures
// of them for the documentation:
//   staff-demo enlarged <output.png>   both staves at 1x, enlarged three times
//   staff-demo ratios <output.png>     the bass staff drawn at 1, 1.5 and 2 device pixels per
//                                      pixel side by side, above the 1x picture scaled up
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>

#include "Chords.h"
#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"

namespace {

constexpr int Scale = 3;
constexpr int Gap = 8;
constexpr QRgb Ground = 0xFFD8D8D8u;

notation::TNote NoteAt(int diatonic, int accidental, bool showNatural = false) {
    notation::TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    note.ShowNatural = showNatural;
    return note;
}

// Bass staff: the chord trainer's view, a given D with E flat (shifted) and F sharp,
// and the cursor note with its name below the staff.
QImage BassExample(qreal ratio) {
    QImage bass = notation::BassStaffPicture(ratio);
    notation::QImageCanvas canvas(bass);
    notation::TChord chord;
    notation::TNote given = NoteAt(29, 0);
    given.IsGiven = true;
    chord.Add(given);
    chord.Add(NoteAt(30, -1));
    chord.Add(NoteAt(31, 1));
    chord.Draw(104, canvas, 70, 33);
    NoteAt(20, 0).Draw(40, canvas, 70, 33, true);
    return bass;
}

// Treble staff: the other signs, and a named cursor note above the staff.
QImage TrebleExample() {
    QImage treble = notation::TrebleStaffPicture();
    notation::QImageCanvas canvas(treble);
    NoteAt(41, -2).Draw(96, canvas, 70, 45, false);
    NoteAt(43, 0, true).Draw(134, canvas, 70, 45, false);
    NoteAt(39, 2).Draw(172, canvas, 70, 45, false);
    NoteAt(50, 0).Draw(70, canvas, 70, 45, true);
    return treble;
}

QImage Enlarged() {
    const QImage bass = BassExample(1);
    const QImage treble = TrebleExample();
    QImage sheet(Scale * (bass.width() + treble.width()) + Gap * 3, Scale * bass.height() + Gap * 2,
                 QImage::Format_RGB32);
    sheet.fill(Ground);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(Gap, Gap, Scale * bass.width(), Scale * bass.height()), bass);
    painter.drawImage(QRect(Gap * 2 + Scale * bass.width(), Gap, Scale * treble.width(),
                            Scale * treble.height()),
                      treble);
    return sheet;
}

// Each picture at its device pixels, as a screen of that ratio shows it: on top drawn at
// the ratio, below the 1x picture scaled up by nearest neighbour, as it was shown before.
QImage Ratios() {
    constexpr qreal ratios[] = {1, 1.5, 2};
    constexpr int Caption = 24;
    const QImage largest = BassExample(2);
    int width = Gap;
    for (const qreal r : ratios) width += BassExample(r).width() + Gap;
    QImage sheet(width, Gap * 3 + 2 * (Caption + largest.height()), QImage::Format_RGB32);
    sheet.fill(Ground);
    QPainter painter(&sheet);
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    painter.setFont(font);
    const QImage plain = BassExample(1);
    int x = Gap;
    for (const qreal r : ratios) {
        QImage drawn = BassExample(r);
        drawn.setDevicePixelRatio(1);
        const QSize size = drawn.size();
        for (int row = 0; row < 2; ++row) {
            const int top = Gap + row * (Caption + largest.height() + Gap);
            const QString what = row == 0 ? QStringLiteral("drawn at %1x").arg(r)
                                          : QStringLiteral("1x scaled to %1x").arg(r);
            painter.drawText(QRect(x, top, size.width(), Caption), Qt::AlignLeft | Qt::AlignVCenter,
                             what);
            const QRect place(QPoint(x, top + Caption), size);
            if (row == 0) {
                painter.drawImage(place.topLeft(), drawn);
            } else {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(place, plain);
            }
        }
        x += size.width() + Gap;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3 || (std::strcmp(argv[1], "enlarged") != 0 && std::strcmp(argv[1], "ratios") != 0)) {
        std::fprintf(stderr, "usage: staff-demo enlarged|ratios <output.png>\n");
        return 2;
    }
    const notation::SpriteSet sprites;
    notation::SetDrawSettings(notation::DrawSettings{&sprites.Store(true), true});
    const QImage sheet = std::strcmp(argv[1], "enlarged") == 0 ? Enlarged() : Ratios();
    if (!sheet.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "staff-demo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
