// SPDX-License-Identifier: GPL-3.0-or-later
// Random use of the whole window from a logged seed: thousands of mouse moves, clicks with
// any button, keys and mode changes, with the window's rules checked after every step.
// MONKEY_SEED replays a run; MONKEY_STEPS sets its length.
#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest>
#include <random>

#include "MonkeyRun.h"

#include "Intervals.h"
#include "IntervalTrainerWindow.h"
#include "StaffPicture.h"
#include "TestEnvironment.h"

using stupelka::IntervalTrainerWindow;

// One generator chooses every action and its details, and the same seed also builds the window, so
// a run can be repeated from its seed and step count. Each step sends one kind of input through
// QTest: the mouse on a staff, a key to the memo, or a click on a radio button. Check then
// compares the window's public state with the rules that must hold after it.
class MonkeyTest : public QObject {
    Q_OBJECT

private slots:
    void randomUseKeepsTheRules() {
        const auto [seed, steps] = suite::MonkeyRun::FromEnvironment("Stupelka");

        IntervalTrainerWindow form(seed);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};

        for (int step = 0; step < steps; ++step) {
            bool focusToMemo = false;
            const int action = pick(100);
            if (action < 55) {
                auto* staff = pick(2) ? form.bassStaff : form.trebleStaff;
                // The point runs from -20 to 239 across and from -30 to 239 down, so some points
                // lie outside the staff.
                const QPoint at(pick(260) - 20, pick(270) - 30);
                // One time in five the move is left out, so a click can come at a point the
                // pointer was not moved to first.
                if (pick(5) != 0) QTest::mouseMove(staff, at);
                if (pick(3) == 0) QTest::mouseClick(staff, buttons[pick(3)], {}, at);
            } else if (action < 85) {
                // Nine characters, so pick(9) never reaches the terminating null; six of the nine
                // are plus, minus or star.
                const char keys[] = "+-*+-*a 1";
                QTest::keyClick(form.taskMemo, keys[pick(9)]);
            } else {
                auto* group = pick(2) ? form.checkChoice : form.staffChoice;
                auto items = group->findChildren<QRadioButton*>();
                auto* item = items.at(pick(static_cast<int>(items.size())));
                // Near the left edge at mid-height, where the button's indicator is: a radio
                // button need not react over its whole width.
                QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
                focusToMemo = true;
            }
            Check(form, focusToMemo, seed, step);
            // A failed QVERIFY2 returns from Check alone, so the loop has to ask whether to stop.
            if (QTest::currentTestFailed()) return;
        }
    }

private:
    static void Check(const IntervalTrainerWindow& form, bool focusToMemo, std::uint32_t seed,
                      int step) {
        const QByteArray where = QString("seed %1, step %2").arg(seed).arg(step).toUtf8();
        // One or two lines: the task alone, or a verdict and then the task.
        const QStringList lines = form.taskMemo->toPlainText().split('\n');
        QVERIFY2(lines.size() == 1 || lines.size() == 2, where);
        QVERIFY2(lines.last().toStdString() == form.task.TaskText, where);
        if (lines.size() == 2) QVERIFY2(lines.first().startsWith("Ошибка. Вы указали "), where);
        // The task is within the tables.
        const auto task = interval::ClassifyInterval(form.task.GivenNote, form.task.TargetNote);
        QVERIFY2(std::abs(task.Steps) <= 7, where);
        if (form.CheckIndex() == 1) QVERIFY2(task.Quality >= -2 && task.Quality <= 2, where);
        if (focusToMemo) QVERIFY2(form.focusWidget() == form.taskMemo, where);
        QVERIFY2(form.bassStaff->isEnabled() == (form.StaffIndex() == 0), where);
        QVERIFY2(form.trebleStaff->isEnabled() == (form.StaffIndex() == 1), where);
        // The staff not chosen must show its clean picture: with StaffIndex 0 the treble is
        // compared with cleanTreble.
        const auto& disabledClean = form.StaffIndex() == 0 ? form.cleanTreble : form.cleanBass;
        const auto* disabled = form.StaffIndex() == 0 ? form.trebleStaff : form.bassStaff;
        QVERIFY2(disabled->Picture() == disabledClean, where);
        QVERIFY2(form.cursorNote.Accidental() >= -2 && form.cursorNote.Accidental() <= 2, where);
    }
};

SUITE_QTEST_MAIN(MonkeyTest)
#include "MonkeyTest.moc"
