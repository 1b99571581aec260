// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs a program's main window to PNG at the scale factor that QT_SCALE_FACTOR sets, for
// judging the layout and the staves on high-dpi screens:
//   QT_SCALE_FACTOR=2 hidpi_screenshots triadora|triadora-keyboard|stupelka <file.png>
// The window shows a few notes and the cursor note, as a student would see it.
#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <cstdio>

#include "Canvas.h"
#include "StaffArt.h"
#include "ChordTrainerWindow.h"
#include "IntervalTrainerWindow.h"

namespace {

// Stages a trainer window without a display and saves a grab of it as PNG. The command line picks
// the window; its helper shows it, plays mouse input through the window's own handlers, and hands
// it to the save step. Pending events are processed before the grab so that the result of that
// input is in it. The success flag travels back to become the exit code.
bool Save(QWidget& window, const QString& file) {
    QApplication::processEvents();
    const QPixmap shot = window.grab();
    std::printf("%s: %dx%d pixels for a %dx%d window\n", qPrintable(file), shot.width(),
                shot.height(), window.width(), window.height());
    return shot.save(file);
}

bool Triadora(bool keyboard, const QString& file) {
    triadora::ChordTrainerWindow form(1);
    notation::SpriteSet sprites;
    // The draw settings keep a pointer into the sprite set, so the set must live until the window
    // has been grabbed.
    notation::SetDrawSettings({&sprites.Store(true), true});
    form.show();
    QApplication::processEvents();
    if (keyboard) {
        const auto items = form.targetChoice->findChildren<QRadioButton*>();
        // Picks the third choice by its place in the child list, so reordering the buttons changes
        // what is shown.
        items.at(2)->click();
        for (int x : {230, 290}) {
            form.OnKeyboardMouseMove(x, 50);
            // The press carries no position, so the move before it decides which key is meant.
            form.OnKeyboardMouseDown();
        }
        form.OnKeyboardMouseMove(400, 20);
    } else {
        for (int y : {84, 98}) {
            form.OnStaffMouseMove(form.bassStaff, 104, y);
            form.OnStaffMouseDown();
        }
        // A last move without a press leaves the cursor note showing beside the two placed notes.
        form.OnStaffMouseMove(form.bassStaff, 150, 140);
    }
    return Save(form, file);
}

bool Stupelka(const QString& file) {
    stupelka::IntervalTrainerWindow form(1);
    form.show();
    QApplication::processEvents();
    form.OnStaffMouseMove(form.bassStaff, 150, 84);
    return Save(form, file);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after the application object has taken its own options out of the arguments.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s triadora|triadora-keyboard|stupelka <file.png>\n", argv[0]);
        return 2;
    }
    const QByteArray program(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    bool saved = false;
    if (program == "triadora" || program == "triadora-keyboard") {
        saved = Triadora(program == "triadora-keyboard", file);
    } else if (program == "stupelka") {
        saved = Stupelka(file);
    } else {
        std::fprintf(stderr, "unknown program %s\n", argv[1]);
        return 2;
    }
    if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[2]);
    // 1 means the image could not be saved; wrong usage returns 2.
    return saved ? 0 : 1;
}
