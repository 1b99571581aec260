// SPDX-License-Identifier: GPL-3.0-or-later
// Random use of the whole window from a logged seed: thousands of mouse moves, clicks with
// any button, keys, mode changes, "Готово" and "Послушать", with the window's rules checked
// after every step. MONKEY_SEED replays a run; MONKEY_STEPS sets its length.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QtTest>
#include <random>

#include "MonkeyRun.h"

#include "Canvas.h"
#include "ChordTrainerWindow.h"
#include "KeyboardStrip.h"
#include "RecordingMidiOutput.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "TestEnvironment.h"
#include "play.h"

using triadora::ChordTrainerWindow;

// Drives one ChordTrainerWindow with randomly drawn input and runs Check after each step. The
// window and the action generator start from the same seed, so the tasks and the actions repeat
// together when a run is replayed. Check compares the chord, the memo, the focus and the three
// inputs with the rules they must keep; the memo's line count is handed from step to step by
// reference. A failure is reported with its seed, and the loop ends at the first step that breaks
// a rule.
class MonkeyTest : public QObject {
    Q_OBJECT

private slots:
    void randomUseKeepsTheRules() {
        const auto [seed, steps] = suite::MonkeyRun::FromEnvironment("Triadora");

        // Declared outside the window's block because the draw settings hold a pointer into the
        // sprite set: the window that paints with it is gone before the set is destroyed.
        notation::SpriteSet sprites;
        notation::SetDrawSettings({&sprites.Store(true), true});
        auto output = std::make_unique<triadora::RecordingMidiOutput>();
        // Taken before the move: play owns the output from then on, and this pointer is how the
        // test still reads the sounding keys.
        auto* midi = output.get();
        triadora::play::Start(std::move(output));
        {
            // The inner block destroys the window before play::End() below takes the sound away.
            ChordTrainerWindow form(seed);
            // With no hold time a chord is let go within the click on "Послушать", which is what
            // lets the step check for silence straight after it.
            form.playHold = std::chrono::milliseconds(0);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            std::mt19937 rng(seed);
            // Gives 0 to n - 1 with equal chance; n must be at least 1, as the distribution needs
            // its lower bound not above its upper.
            auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
            const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
            qsizetype lines = form.taskMemo->document()->blockCount();

            for (int step = 0; step < steps; ++step) {
                bool focusToMemo = false;
                // The thresholds are cumulative percentages: below 40 is a staff (40 %), 40 to 54
                // the keyboard strip (15 %), 75 to 84 a radio button (10 %), and 96 to 99
                // "Послушать" (4 %).
                const int action = pick(100);
                if (action < 40) {
                    auto* staff = pick(2) ? form.bassStaff : form.trebleStaff;
                    // x runs from -20 to 239 and y from -30 to 239, so some points fall outside
                    // the staff's top left corner and out-of-range positions are tried too.
                    const QPoint at(pick(260) - 20, pick(270) - 30);
                    QTest::mouseMove(staff, at);
                    if (pick(3) == 0) QTest::mouseClick(staff, buttons[pick(3)], {}, at);
                } else if (action < 55) {
                    // The strip is shown for target 2 alone; with another target this step does
                    // nothing but is still checked.
                    if (form.keyboardStrip->isVisible()) {
                        const QPoint at(pick(703), pick(61));
                        QTest::mouseMove(form.keyboardStrip, at);
                        if (pick(2) == 0)
                            QTest::mouseClick(form.keyboardStrip, buttons[pick(3)], {}, at);
                    }
                } else if (action < 75) {
                    const char keys[] = "+-*+-*a 1";
                    // Nine characters, so pick(9) stops short of the terminating zero; "+", "-"
                    // and "*" stand twice and come up twice as often as "a", space or "1".
                    QTest::keyClick(form.taskMemo, keys[pick(9)]);
                } else if (action < 85) {
                    auto* group = pick(2) ? form.checkChoice : form.targetChoice;
                    auto items = group->findChildren<QRadioButton*>();
                    auto* item = items.at(pick(static_cast<int>(items.size())));
                    // Aimed at the round indicator near the left edge: a radio button can be wider
                    // than its label, and Qt ignores a click beyond the label.
                    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
                    focusToMemo = true;
                } else if (action < 88) {
                    QTest::mouseClick(form.highLevelBox, Qt::LeftButton);
                    focusToMemo = true;
                } else if (action < 96) {
                    QTest::mouseClick(form.checkButton, Qt::LeftButton);
                    focusToMemo = true;
                } else {
                    QTest::mouseClick(form.listenButton, Qt::LeftButton);
                    focusToMemo = true;
                    QVERIFY2(midi->SoundingKeys().empty(), qPrintable(QString("seed %1").arg(seed)));
                }
                Check(form, focusToMemo, lines, seed, step);
                // QVERIFY2 inside Check returns from Check alone, so the loop has to ask whether
                // it failed.
                if (QTest::currentTestFailed()) return;
            }
        }
        triadora::play::End();
    }

private:
    static void Check(const ChordTrainerWindow& form, bool focusToMemo, qsizetype& lines,
                      std::uint32_t seed, int step) {
        const QString where = QString("seed %1, step %2").arg(seed).arg(step);
        const auto& chord = form.task.Chord;
        int given = 0;
        for (int i = 0; i < chord.Count(); ++i) {
            const auto& n = chord.NoteAt(i);
            given += n.IsGiven ? 1 : 0;
            QVERIFY2(n.Shift == 0 || n.Shift == 1, qPrintable(where));
            if (i == 0) {
                QVERIFY2(n.Shift == 0, qPrintable(where));
                continue;
            }
            const auto& prev = chord.NoteAt(i - 1);
            // Strictly less: the notes are sorted and no note occurs twice.
            QVERIFY2(notation::CompareNotes(prev, n) < 0, qPrintable(where));
            const int gap = n.Diatonic() - prev.Diatonic();
            // Notes at most one diatonic step apart alternate sides, and a wider gap starts again
            // at 0. Diatonic numbers 30, 31, 32, 35 give shifts 0, 1, 0, 0.
            QVERIFY2(n.Shift == (gap <= 1 ? 1 - prev.Shift : 0), qPrintable(where));
        }
        // This also rules out an empty chord, for which the loop above checks nothing.
        QVERIFY2(given == 1, qPrintable(where));
        // The memo only grows, and its last line is always the task.
        const qsizetype now = form.taskMemo->document()->blockCount();
        QVERIFY2(now >= lines, qPrintable(where));
        lines = now;
        QVERIFY2(form.taskMemo->document()->lastBlock().text().toStdString() == form.task.TaskText,
                 qPrintable(where));
        if (focusToMemo) QVERIFY2(form.focusWidget() == form.taskMemo, qPrintable(where));
        // Exactly one input of the three reacts; the staves not in use stay clean.
        const int target = form.TargetIndex();
        QVERIFY2(form.bassStaff->isEnabled() == (target == 0), qPrintable(where));
        QVERIFY2(form.trebleStaff->isEnabled() == (target == 1), qPrintable(where));
        QVERIFY2(form.keyboardStrip->isVisible() == (target == 2), qPrintable(where));
        if (target != 0) QVERIFY2(form.bassStaff->Picture() == form.cleanBass, qPrintable(where));
        const int accidental = form.cursorNote.Accidental();
        QVERIFY2(accidental >= -2 && accidental <= 2, qPrintable(where));
    }
};

SUITE_QTEST_MAIN(MonkeyTest)
#include "MonkeyTest.moc"
