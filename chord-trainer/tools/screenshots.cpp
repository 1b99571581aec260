// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs Triadora's window in each of its three modes to PNG files for people to look at:
//   triadora_screenshots <output directory>
// writes triadora-bass.png, triadora-treble.png and triadora-keyboard.png. In each a student
// has written a note or pressed a key, checked with "Готово", and left the cursor note on the
// staff. The window is driven through QTest's events, as a student would drive it.
#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

#include "Canvas.h"
#include "ChordTrainerWindow.h"
#include "KeyboardStrip.h"
#include "RecordingMidiOutput.h"
#include "ScreenshotTool.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "play.h"

namespace {

using notation::StaffPicture;
using triadora::ChordTrainerWindow;

// The pointer row that puts the cursor note on diatonic index d.
int RowFor(const ChordTrainerWindow& window, const StaffPicture* staff, int d) {
    const int topLine = staff == window.bassStaff ? 33 : 45;
    return 70 + 7 * (topLine - 1 - d);
}

int GivenDiatonic(const ChordTrainerWindow& window) {
    for (int i = 0; i < window.task.Chord.Count(); ++i)
        if (window.task.Chord.NoteAt(i).IsGiven) return window.task.Chord.NoteAt(i).Diatonic();
    return 0;
}

void Type(ChordTrainerWindow& window, QChar key) {
    QTest::keyClicks(window.taskMemo, QString(key));
}

void ClickAt(StaffPicture* staff, int x, int y) {
    QTest::mouseMove(staff, QPoint(x, y));
    QTest::mouseClick(staff, Qt::LeftButton, {}, QPoint(x, y));
}

// mode: 0 bass staff, 1 treble staff, 2 keyboard, as the "На" items.
bool Save(int mode, const QString& file) {
    ChordTrainerWindow window(20 + static_cast<std::uint32_t>(mode));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    if (mode > 0) {
        // On the indicator: a radio button only answers on its indicator and label.
        auto* item = window.targetChoice->findChildren<QRadioButton*>().at(mode);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
    }
    if (mode < 2) {
        StaffPicture* staff = mode == 0 ? window.bassStaff : window.trebleStaff;
        const int given = GivenDiatonic(window);
        Type(window, '+');
        ClickAt(staff, 30, RowFor(window, staff, given + 2));
        Type(window, '-');
        QTest::mouseMove(staff, QPoint(40, RowFor(window, staff, given + 3)));
    } else {
        QTest::mouseMove(window.keyboardStrip, QPoint(300, 45));
        QTest::mouseClick(window.keyboardStrip, Qt::LeftButton, {}, QPoint(300, 45));
    }
    QTest::mouseClick(window.checkButton, Qt::LeftButton);
    if (mode == 0) QTest::mouseMove(window.bassStaff, QPoint(40, 120));
    if (mode == 1) QTest::mouseMove(window.trebleStaff, QPoint(40, 120));
    return window.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
    return suite::RunScreenshotTool(argc, argv, [](const QString& folder) {
        notation::SpriteSet sprites;
        notation::SetDrawSettings({&sprites.Store(true), true});
        // "Готово" plays nothing, but the window sets the velocity: a silent output.
        triadora::play::Start(std::make_unique<triadora::RecordingMidiOutput>());
        const char* names[] = {"triadora-bass.png", "triadora-treble.png", "triadora-keyboard.png"};
        bool saved = true;
        for (int mode = 0; mode < 3; ++mode)
            saved = Save(mode, folder + QLatin1Char('/') + QLatin1String(names[mode])) && saved;
        triadora::play::End();
        return saved;
    });
}
