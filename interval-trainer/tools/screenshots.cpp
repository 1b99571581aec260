// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs Stupelka's window after a wrong answer in each check mode, to PNG files for people to
// look at:
//   stupelka_screenshots <output directory>
// writes stupelka-step-bass.png (a wrong step size on the bass staff, tried twice) and
// stupelka-semitone-treble.png (a note a semitone below the target on the treble staff). The
// window is driven through QTest's events, as a student would drive it.
#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest>

#include "IntervalTrainerWindow.h"
#include "ScreenshotTool.h"
#include "StaffPicture.h"

namespace {

using notation::StaffPicture;
using stupelka::IntervalTrainerWindow;

constexpr std::uint32_t kSeed = 20261216;
constexpr int kCursorX = 140;

// The pointer row that puts the cursor note on diatonic index d.
int RowFor(const IntervalTrainerWindow& window, const StaffPicture* staff, int d) {
    const int topLine = staff == window.bassStaff ? 33 : 45;
    return 70 + 7 * (topLine - 1 - d);
}

bool Open(IntervalTrainerWindow& window) {
    window.show();
    return QTest::qWaitForWindowActive(&window);
}

bool SaveStepModeOnTheBassStaff(const QString& file) {
    IntervalTrainerWindow window(kSeed);
    if (!Open(window)) return false;
    const int given = window.task.GivenNote.Diatonic();
    const int target = window.task.TargetNote.Diatonic();
    const int wrong = target == given + 1 ? target + 1 : target - 1;
    const QPoint atWrong(kCursorX, RowFor(window, window.bassStaff, wrong));
    QTest::mouseMove(window.bassStaff, atWrong);
    QTest::mouseClick(window.bassStaff, Qt::LeftButton, {}, atWrong);
    QTest::mouseClick(window.bassStaff, Qt::LeftButton, {}, atWrong);
    return window.grab().save(file);
}

bool SaveSemitoneModeOnTheTrebleStaff(const QString& file) {
    IntervalTrainerWindow window(kSeed);
    if (!Open(window)) return false;
    QTest::mouseClick(window.staffChoice->findChildren<QRadioButton*>()[1], Qt::LeftButton);
    QTest::mouseClick(window.checkChoice->findChildren<QRadioButton*>()[1], Qt::LeftButton);
    // A target with an accidental other than a double flat, so that a flatter note on its
    // position is a wrong answer.
    for (int i = 0; i < 50 && window.task.TargetNote.Accidental() == -2; ++i)
        window.OnCheckChoiceChanged();
    const notation::TNote target = window.task.TargetNote;
    const QPoint atTarget(kCursorX, RowFor(window, window.trebleStaff, target.Diatonic()));
    QTest::mouseMove(window.trebleStaff, atTarget);
    const int accidental = target.Accidental() - 1;
    for (int i = 0; i < 4 && window.cursorNote.Accidental() < accidental; ++i)
        QTest::keyClick(window.taskMemo, '+');
    for (int i = 0; i < 4 && window.cursorNote.Accidental() > accidental; ++i)
        QTest::keyClick(window.taskMemo, '-');
    QTest::mouseClick(window.trebleStaff, Qt::LeftButton, {}, atTarget);
    return window.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
    return suite::RunScreenshotTool(argc, argv, [](const QString& folder) {
        const QString dir = folder + QLatin1Char('/');
        return SaveStepModeOnTheBassStaff(dir + QStringLiteral("stupelka-step-bass.png")) &&
               SaveSemitoneModeOnTheTrebleStaff(dir +
                                                QStringLiteral("stupelka-semitone-treble.png"));
    });
}
