// Draws notes on both staff pictures with the programs' own drawing code and writes an
// enlarged picture of them, for the documentation.
//   staff-demo <output.png>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "Chords.h"
#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"

namespace {

constexpr int Scale = 3;
constexpr int Gap = 8;

notation::TNote NoteAt(int diatonic, int accidental, bool showNatural = false) {
    notation::TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    note.ShowNatural = showNatural;
    return note;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: staff-demo <output.png>\n");
        return 2;
    }
    const notation::SpriteSet sprites;
    notation::SetDrawSettings(notation::DrawSettings{&sprites.Store(true), true});

    // Bass staff: the chord trainer's view, a given D with E flat (shifted) and F sharp,
    // and the cursor note with its name below the staff.
    QImage bass = notation::BassStaffPicture();
    {
        notation::QImageCanvas canvas(bass);
        notation::TChord chord;
        notation::TNote given = NoteAt(29, 0);
        given.IsGiven = true;
        chord.Add(given);
        chord.Add(NoteAt(30, -1));
        chord.Add(NoteAt(31, 1));
        chord.Draw(104, canvas, 70, 33);
        NoteAt(20, 0).Draw(40, canvas, 70, 33, true);
    }
    // Treble staff: the other signs, and a named cursor note above the staff.
    QImage treble = notation::TrebleStaffPicture();
    {
        notation::QImageCanvas canvas(treble);
        NoteAt(41, -2).Draw(96, canvas, 70, 45, false);
        NoteAt(43, 0, true).Draw(134, canvas, 70, 45, false);
        NoteAt(39, 2).Draw(172, canvas, 70, 45, false);
        NoteAt(50, 0).Draw(70, canvas, 70, 45, true);
    }

    QImage sheet(Scale * (bass.width() + treble.width()) + Gap * 3, Scale * bass.height() + Gap * 2,
                 QImage::Format_RGB32);
    sheet.fill(0xFFD8D8D8u);
    {
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(Gap, Gap, Scale * bass.width(), Scale * bass.height()), bass);
        painter.drawImage(QRect(Gap * 2 + Scale * bass.width(), Gap, Scale * treble.width(),
                                Scale * treble.height()),
                          treble);
    }
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "staff-demo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
