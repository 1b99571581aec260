// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs Triadora's window in each of its three modes to PNG files for people to look at:
//   triadora_screenshots <output directory>
// writes triadora-bass.png, triadora-treble.png and triadora-keyboard.png. In each a student
// has written a note or pressed a key, checked with "Готово", and left the cursor note on the
// staff. The window is driven through QTest's events, as a student would drive it.
// It also writes triadora-sevenths-bass.png, -treble.png and -keyboard.png: the twelve seventh
// chords, each written out right around a given note chosen to need every accidental between
// them, as the window draws them on that staff or on the strip (at the scale QT_SCALE_FACTOR
// sets).
#include <QApplication>
#include <QGroupBox>
#include <QPainter>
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

// A given note for each seventh kind, in the bass: together the chords need every accidental.
struct SeventhShown {
    int kind;
    int step;  // 0 C .. 6 B
    int accidental;
    const char* label;
};
const SeventhShown kSevenths[] = {
    {13, 1, 1, "D7 от ре-диеза"},       {14, 6, -1, "D65 от си-бемоля"},
    {15, 5, -1, "D43 от ля-бемоля"},    {16, 3, 1, "D2 от фа-диеза"},
    {17, 0, 1, "мVII7 от до-диеза"},    {18, 4, 1, "мVII65 от соль-диеза"},
    {19, 3, 1, "мVII43 от фа-диеза"},   {20, 5, -1, "мVII2 от ля-бемоля"},
    {21, 1, -1, "умVII7 от ре-бемоля"}, {22, 1, 1, "умVII65 от ре-диеза"},
    {23, 2, 0, "умVII43 от ми"},        {24, 6, -1, "умVII2 от си-бемоля"},
};

// The window on one target with a seventh written out around its given note; the picture of
// that staff, or of the strip.
QPixmap SeventhPicture(int target, const SeventhShown& shown) {
    ChordTrainerWindow window(1);
    window.show();
    QApplication::processEvents();
    if (target > 0) {
        auto* item = window.targetChoice->findChildren<QRadioButton*>().at(target);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
    }
    notation::TNote given;
    given.SetStep(static_cast<std::uint8_t>(shown.step));
    // Within each target's range of given notes: E2..G3, B3..A5, and the strip's middle.
    const int octave = target == 0 ? (shown.step >= 2 ? 3 : 4) : 5;
    given.SetOctave(static_cast<std::uint8_t>(octave));
    given.SetAccidental(shown.accidental);
    given.IsGiven = true;
    auto& task = window.task;
    task.Chord.Clear();
    task.Chord.Add(given);
    task.ChordKind = static_cast<std::uint8_t>(shown.kind);
    task.GivenPosition = 0;
    const triadora::ToneOffsets tones = triadora::ChordToneOffsets(task.ChordKind);
    for (std::size_t i = 1; i < 4; ++i) {
        notation::TNote n;
        n.SetDiatonic(static_cast<std::uint8_t>(given.Diatonic() + tones.Steps[i]));
        n.SetAccidental(given.Pitch() + tones.Semitones[i] - n.Pitch());
        task.Chord.Add(n);
    }
    if (target == 2) {
        window.keyboardStrip->repaint();
        return window.keyboardStrip->grab();
    }
    StaffPicture* staff = target == 0 ? window.bassStaff : window.trebleStaff;
    window.OnStaffMouseMove(staff, 30, 500);  // the chord alone, the cursor out of sight
    return staff->grab();
}

// The twelve on one target, four to a row on the staves and one to a row on the strip, each
// under its name.
bool SaveSevenths(int target, const QString& file) {
    const int columns = target == 2 ? 1 : 4;
    const int labelHeight = 20;
    QList<QPixmap> pictures;
    for (const SeventhShown& shown : kSevenths) pictures << SeventhPicture(target, shown);
    const qreal ratio = pictures.front().devicePixelRatio();
    const QSize cell = pictures.front().deviceIndependentSize().toSize() + QSize(8, labelHeight);
    const int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
    QImage sheet(QSize(cell.width() * columns, cell.height() * rows) * ratio, QImage::Format_RGB32);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(Qt::lightGray);
    QPainter painter(&sheet);
    painter.setFont(notation::FormFont(14));
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        const QPoint corner((i % columns) * cell.width() + 4, (i / columns) * cell.height());
        painter.drawText(QRect(corner, QSize(cell.width(), labelHeight)), Qt::AlignVCenter,
                         QString::fromUtf8(kSevenths[i].label));
        painter.drawPixmap(corner + QPoint(0, labelHeight), pictures[i]);
    }
    painter.end();
    return sheet.save(file);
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
        const char* sevenths[] = {"triadora-sevenths-bass.png", "triadora-sevenths-treble.png",
                                  "triadora-sevenths-keyboard.png"};
        for (int target = 0; target < 3; ++target)
            saved =
                SaveSevenths(target, folder + QLatin1Char('/') + QLatin1String(sevenths[target])) &&
                saved;
        triadora::play::End();
        return saved;
    });
}
