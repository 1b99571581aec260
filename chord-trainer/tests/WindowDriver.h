// SPDX-License-Identifier: GPL-3.0-or-later
// What the chord trainer's window tests drive the window with and read it by: the window
// made and shown with a seed, a recording MIDI output behind "Послушать", the mouse and the
// keys as a student uses them, and the staff rows, pixels and memo lines to check.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest>
#include <memory>

#include "Canvas.h"
#include "ChordTrainerWindow.h"
#include "RecordingMidiOutput.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "TaskTestSupport.h"
#include "play.h"

namespace triadora::test {

using notation::StaffPicture;

inline constexpr QRgb Red = 0xFFFF0000;
inline constexpr QRgb Black = 0xFF000000;

inline int TopLineOf(const ChordTrainerWindow& window, const StaffPicture* staff) {
    return staff == window.bassStaff ? 33 : 45;
}

// The pointer row that puts the cursor note on diatonic index d.
inline int RowFor(const ChordTrainerWindow& window, const StaffPicture* staff, int d) {
    return 70 + 7 * (TopLineOf(window, staff) - 1 - d);
}

inline int HeadTop(const ChordTrainerWindow& window, const StaffPicture* staff, int d) {
    return 70 + 7 * (TopLineOf(window, staff) - d - 1);
}

inline int CountPixels(const QImage& image, QRect box, QRgb colour) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour) ++n;
    return n;
}

inline QStringList MemoLines(const ChordTrainerWindow& window) {
    return window.taskMemo->toPlainText().split('\n');
}

inline QString LastLine(const ChordTrainerWindow& window) {
    return MemoLines(window).last();
}

inline const notation::TNote& Given(const ChordTrainerWindow& window) {
    for (int i = 0; i < window.task.Chord.Count(); ++i)
        if (window.task.Chord.NoteAt(i).IsGiven) return window.task.Chord.NoteAt(i);
    qFatal("no given note");
}

// The window under test and what it runs on; a test class starts it in init() and ends it
// in cleanup().
class WindowDriver {
protected:
    // The note sprites and the MIDI output, before any window.
    void Start(
        std::unique_ptr<RecordingMidiOutput> midi = std::make_unique<RecordingMidiOutput>()) {
        sprites_ = std::make_unique<notation::SpriteSet>();
        notation::SetDrawSettings({&sprites_->Store(true), true});
        midi_ = midi.get();
        play::Start(std::move(midi));
    }
    void End() {
        window_.reset();
        play::End();
    }

    ChordTrainerWindow& Window() { return *window_; }
    RecordingMidiOutput& Midi() { return *midi_; }
    void Open(std::uint32_t seed) {
        window_ = std::make_unique<ChordTrainerWindow>(seed);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void Choose(QGroupBox* group, int item) {
        auto* button = group->findChildren<QRadioButton*>().at(item);
        // On the indicator: a radio button only answers on its indicator and label.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void ChooseHighLevel(bool on) {
        if (Window().highLevelBox->isChecked() != on)
            QTest::mouseClick(Window().highLevelBox, Qt::LeftButton);
    }
    void MoveTo(StaffPicture* staff, int x, int y) { QTest::mouseMove(staff, QPoint(x, y)); }
    void ClickAt(StaffPicture* staff, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        MoveTo(staff, x, y);
        QTest::mouseClick(staff, button, {}, QPoint(x, y));
    }
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k)
            QTest::keyClicks(Window().taskMemo, QString(QChar(*k)));
    }
    // Writes a note with the mouse and the accidental keys, from whatever accidental the
    // cursor note has now.
    void Write(StaffPicture* staff, int diatonic, int accidental) {
        while (Window().cursorNote.Accidental() < accidental) Type("+");
        while (Window().cursorNote.Accidental() > accidental) Type("-");
        ClickAt(staff, 30, RowFor(Window(), staff, diatonic));
    }
    // The right answer of the current task, spelled on the staff.
    void AnswerRight(StaffPicture* staff) {
        const auto& t = Window().task;
        const auto chord = SpellChord(Given(Window()), t.ChordKind, t.GivenPosition);
        QVERIFY(chord.has_value());
        for (const notation::TNote& n : *chord)
            if (!n.IsGiven) Write(staff, n.Diatonic(), n.Accidental());
    }

private:
    std::unique_ptr<notation::SpriteSet> sprites_;
    RecordingMidiOutput* midi_ = nullptr;
    std::unique_ptr<ChordTrainerWindow> window_;
};

}  // namespace triadora::test
