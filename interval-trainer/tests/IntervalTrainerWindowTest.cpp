// SPDX-License-Identifier: GPL-3.0-or-later
// Stupelka's window driven as a student would: the pointer over the staves, clicks as
// answers, the accidental keys and both choice groups; checked on the staff pixels and
// the memo's text.
#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Intervals.h"
#include "IntervalTrainerWindow.h"
#include "QImageCanvas.h"
#include "StaffPicture.h"
#include "TestEnvironment.h"

using notation::StaffPicture;
using notation::TNote;
using stupelka::IntervalTrainerWindow;

namespace {

// Serves two ends: the column the pointer is moved along and the x at which expected pictures draw
// the cursor note. The given note is expected at x 80, so a 23-pixel box at either place covers
// just one of them.
constexpr int CursorX = 140;

// Diatonic index of each staff's top line: 33 is an A (4 * 7 + 5) and 45 an F (6 * 7 + 3),
// counting steps from C. A pointer other than the form's bass staff is taken as the treble one.
int TopLineOf(const IntervalTrainerWindow& form, const StaffPicture* staff) {
    return staff == form.bassStaff ? 33 : 45;
}

// The pointer row that puts the cursor note on diatonic index d.
int RowFor(const IntervalTrainerWindow& form, const StaffPicture* staff, int d) {
    // One step is 7 pixels and higher notes have smaller rows: on the bass staff index 32 gives
    // row 70, 33 gives 63 and 30 gives 84. Only indexes 12 to 42 (bass) or 24 to 54 (treble) land
    // inside a picture 215 pixels high.
    return 70 + 7 * (TopLineOf(form, staff) - 1 - d);
}

// An empty memo would give a list of one empty string, not an empty list, so the tests compare
// whole lists and thereby check both the number of lines and their order, newest error first.
QStringList MemoLines(const IntervalTrainerWindow& form) {
    return form.taskMemo->toPlainText().split('\n');
}

// fromStdString reads the bytes as UTF-8, so the Cyrillic task and interval names compare equal to
// the QStringLiteral texts.
QString Text(const std::string& s) { return QString::fromStdString(s); }

// One note of an expected picture with the x handed to its Draw.
struct Drawn {
    TNote note;
    int x;
};

// The clean staff with the given notes drawn in order, as the window should show it.
QImage Render(const QImage& clean, int topLine, std::vector<Drawn> notes) {
    // A deep copy, since the canvas paints into the image it is given and the form's clean staff
    // must stay unmarked for later comparisons. Notes are painted in list order, so a later one
    // lies on top where two meet.
    QImage picture = clean.copy();
    notation::QImageCanvas canvas(picture);
    for (Drawn& d : notes) d.note.Draw(d.x, canvas, 70, topLine, true);
    return picture;
}

// Splits the index into octave and step, so d must not be negative: 30 becomes octave 4, step 2,
// and the parked 184 becomes octave 26, step 2.
TNote AtIndex(int d, int accidental, bool natural = false) {
    TNote n;
    n.SetOctave(static_cast<std::uint8_t>(d / 7));
    n.SetStep(static_cast<std::uint8_t>(d % 7));
    n.SetAccidental(accidental);
    n.ShowNatural = natural;
    return n;
}

// Counts differing pixels inside the box, edges included, as QRect's bottom() and right() are the
// last row and column within it. Points outside a are skipped; b is read unchecked and so must be
// at least as large as a.
int ChangedPixels(const QImage& a, const QImage& b, QRect box) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (a.valid(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// The expected error text for a note d steps from the given one; the direction is dropped. Up to 7
// steps the distance picks the name itself, so 7 is still a plain octave. Beyond that the
// remainder names it and the octave phrase follows: 8 gives a second, 14 a prime, 150 (21 * 7 + 3)
// a fourth.
QString StepMessage(int d) {
    const int r = std::abs(d) > 7 ? std::abs(d) % 7 : std::abs(d);
    return QStringLiteral("Ошибка. Вы указали ") +
           Text(interval::StepIntervalNames[static_cast<std::size_t>(r)]) +
           (std::abs(d) > 7 ? QStringLiteral(" плюс пару-тройку октав.") : QString());
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it, so no slot
// sees another's cursor note, choices or memo. The steps inside a slot do build on each other: a
// choice or a right answer replaces the task, so whatever is needed from the old one is copied
// first.
class IntervalTrainerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fixed seed gives each test the same starting point.
        form = std::make_unique<IntervalTrainerWindow>(20261216u);
        form->show();
        // Focus checks need an active window. If this fails, Qt Test skips the test function and
        // goes on to the next.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Runs after a failed test as well, since a failing check merely returns from the slot.
    void cleanup() { form.reset(); }

    void layoutOfTheWindow() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Stupelka"));
        QCOMPARE(form->size(), QSize(427, 367));
        // Equal limits mean that the window can't be resized.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(form->font().pixelSize(), 11);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Sum of the horizontal and vertical distance, with some slack because the frame counts
        // here and its size and placing depend on the window system.
        QVERIFY((form->frameGeometry().center() - screenCentre).manhattanLength() <= 40);

        const std::pair<QWidget*, QRect> places[] = {
            {form->bassStaff, {0, 0, 209, 215}},    {form->trebleStaff, {217, 0, 209, 215}},
            {form->checkChoice, {0, 216, 209, 73}}, {form->staffChoice, {216, 216, 209, 73}},
            {form->taskMemo, {0, 294, 427, 73}},
        };
        // The rectangles are relative to the form. Between the staves columns 209 to 216 stay
        // free, which the pointer test below uses, and the memo ends at 294 + 73 = 367, the form's
        // full height.
        for (const auto& [widget, rect] : places) QCOMPARE(widget->geometry(), rect);

        QCOMPARE(form->checkChoice->title(), QStringLiteral("Проверить"));
        QCOMPARE(form->staffChoice->title(), QStringLiteral("На"));
        // The texts compared below pin which item comes first in each group; the other tests pick
        // their buttons by these positions.
        const auto items1 = form->checkChoice->findChildren<QRadioButton*>();
        const auto items2 = form->staffChoice->findChildren<QRadioButton*>();
        QCOMPARE(items1.size(), 2);
        QCOMPARE(items1[0]->text(), QStringLiteral("ступеневую величину интервалов"));
        QCOMPARE(items1[1]->text(), QStringLiteral("полутоновую величину интервалов"));
        QCOMPARE(items2[0]->text(), QStringLiteral("басовом стане"));
        QCOMPARE(items2[1]->text(), QStringLiteral("скрипичном стане"));
        // Every item's text fits its group at the form's own pixel size.
        QCOMPARE(form->font().family(), QStringLiteral("FreeSans"));
        // An item's geometry is relative to its group, which is 209 wide, so its last column may
        // be at most 208.
        for (QRadioButton* item : items1 + items2)
            QVERIFY2(item->font().pixelSize() == 11 && item->sizeHint().width() <= item->width() &&
                         item->geometry().right() < 209,
                     qPrintable(item->text()));

        QVERIFY(form->taskMemo->isReadOnly());
        QCOMPARE(form->taskMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Tab order: the memo, then each group's chosen item.
        QTest::keyClick(form->taskMemo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), items1[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), items2[0]);
    }

    void startsOnTheBassStaffWithOneTask() {
        QVERIFY(form->bassStaff->isEnabled());
        QVERIFY(!form->trebleStaff->isEnabled());
        QCOMPARE(form->CheckIndex(), 0);
        QCOMPARE(form->StaffIndex(), 0);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->task.TaskText)});
        QVERIFY(form->task.TaskText.starts_with("Указать от данного звука "));
        QVERIFY(form->taskMemo->hasFocus());
        // Only the given note shows: the cursor note is parked far above the staff.
        QCOMPARE(form->cursorNote.Diatonic(), 184);
        QCOMPARE(form->bassStaff->Picture(),
                 Render(form->cleanBass, 33, {{form->task.GivenNote, 80}}));
        QCOMPARE(form->trebleStaff->Picture(), form->cleanTreble);
        // The comparison with Render alone would also pass if Draw painted nothing, because both
        // sides use it. Counting pixels where the given note belongs shows that something is
        // really there.
        QVERIFY(ChangedPixels(form->bassStaff->Picture(), form->cleanBass, QRect(80, 0, 23, 215)) >
                30);
    }

    void rowsMapToStaffPositions() {
        // The results fit a distance from row 70 divided by 7 and cut towards zero. Index 32 thus
        // takes the thirteen rows 64 to 76, its neighbours seven each: row 63 is one whole step
        // up, row 77 one down, and row 214 gives 32 - 20 = 12.
        const std::pair<int, int> rows[] = {{64, 32}, {70, 32}, {76, 32}, {63, 33}, {77, 31},
                                            {0, 42},  {214, 12}};
        for (const auto& [y, index] : rows) {
            QTest::mouseMove(form->bassStaff, QPoint(CursorX, y));
            QCOMPARE(int(form->cursorNote.Diatonic()), index);
        }
    }

    void studentInStepModeOnTheBassStaff() {
        // Copied, as a right answer later in this test puts a new task in its place.
        const TNote given = form->task.GivenNote;
        const int target = form->task.TargetNote.Diatonic();
        const QString taskLine = Text(form->task.TaskText);
        // Differs from both the target and the given note: with 28 given, a target of 29 makes it
        // 30, 30 makes it 29 and 28 makes it 27. A target seven steps down makes it eight away,
        // where StepMessage adds the octave phrase.
        const int wrong = target == given.Diatonic() + 1 ? target + 1 : target - 1;

        const QPoint atWrong(CursorX, RowFor(*form, form->bassStaff, wrong));
        QTest::mouseMove(form->bassStaff, atWrong);
        QCOMPARE(form->bassStaff->Picture(),
                 Render(form->cleanBass, 33, {{AtIndex(wrong, 0), CursorX}, {given, 80}}));
        // The cursor note's head is where the pointer is.
        const int headTop = 70 + 7 * (33 - wrong - 1);
        // The box starts at the row RowFor gives for this note and is two steps high, so a note
        // drawn at another height would leave too few changed pixels in it.
        QVERIFY(ChangedPixels(form->bassStaff->Picture(), form->cleanBass,
                              QRect(CursorX, headTop, 23, 14)) > 30);

        QTest::mouseClick(form->bassStaff, Qt::LeftButton, {}, atWrong);
        QCOMPARE(MemoLines(*form), (QStringList{StepMessage(wrong - given.Diatonic()), taskLine}));
        // Trying again keeps two lines: the newest error and the task.
        QTest::mouseClick(form->bassStaff, Qt::LeftButton, {}, atWrong);
        QCOMPARE(MemoLines(*form).size(), 2);

        // Any accidental on the target's position is right, and any button answers.
        QTest::keyClick(form->taskMemo, '-');
        const QPoint atTarget(CursorX, RowFor(*form, form->bassStaff, target));
        QTest::mouseMove(form->bassStaff, atTarget);
        QTest::mouseClick(form->bassStaff, Qt::RightButton, {}, atTarget);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->task.TaskText)});
        QCOMPARE(form->cursorNote.Diatonic(), 184);
        QCOMPARE(form->cursorNote.Accidental(), -1);  // kept from task to task
        QCOMPARE(form->bassStaff->Picture(),
                 Render(form->cleanBass, 33, {{form->task.GivenNote, 80}}));
    }

    void studentInSemitoneModeOnTheTrebleStaff() {
        auto* treble = form->staffChoice->findChildren<QRadioButton*>()[1];
        // Choosing a staff starts a new task at once, so the notes are read from the form only
        // after the click.
        QTest::mouseClick(treble, Qt::LeftButton);
        QVERIFY(!form->bassStaff->isEnabled());
        QVERIFY(form->trebleStaff->isEnabled());
        QVERIFY(form->taskMemo->hasFocus());
        QCOMPARE(form->bassStaff->Picture(), form->cleanBass);
        const int givenTreble = form->task.GivenNote.Diatonic();
        // The task is drawn at random, so only the range is checked: 34 and 47 are the lowest and
        // highest given notes of the treble staff.
        QVERIFY(givenTreble >= 34 && givenTreble <= 47);
        QCOMPARE(form->trebleStaff->Picture(),
                 Render(form->cleanTreble, 45, {{form->task.GivenNote, 80}}));

        auto* semitones = form->checkChoice->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(semitones, Qt::LeftButton);
        QCOMPARE(form->CheckIndex(), 1);
        QVERIFY(form->taskMemo->hasFocus());

        // Find a task whose target has an accidental other than a double flat, so a
        // flatter note on its position is a wrong answer.
        for (int i = 0; i < 50 && form->task.TargetNote.Accidental() == -2; ++i)
            form->OnCheckChoiceChanged();
        const TNote given = form->task.GivenNote;
        const TNote target = form->task.TargetNote;
        QVERIFY(target.Accidental() != -2);
        const QString taskLine = Text(form->task.TaskText);
        const QPoint atTarget(CursorX, RowFor(*form, form->trebleStaff, target.Diatonic()));

        QTest::mouseMove(form->trebleStaff, atTarget);
        // One semitone flatter than the target. The search above has ruled out a double flat, so
        // this is never below -2, the lowest value the keys are asked for.
        SetAccidentalByKeys(target.Accidental() - 1);
        QCOMPARE(form->trebleStaff->Picture(),
                 Render(form->cleanTreble, 45,
                        {{given, 80}, {AtIndex(target.Diatonic(), target.Accidental() - 1), CursorX}}));
        QTest::mouseClick(form->trebleStaff, Qt::LeftButton, {}, atTarget);
        const TNote marked = AtIndex(target.Diatonic(), target.Accidental() - 1);
        const QString name =
            Text(interval::IntervalName(interval::ClassifyInterval(given, marked)));
        QCOMPARE(MemoLines(*form), (QStringList{QStringLiteral("Ошибка. Вы указали ") + name,
                                                taskLine}));

        // Only the accidental changes here; the pointer has not moved, so the same position now
        // turns from wrong to right.
        SetAccidentalByKeys(target.Accidental());
        QTest::mouseClick(form->trebleStaff, Qt::MiddleButton, {}, atTarget);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->task.TaskText)});
        QCOMPARE(form->trebleStaff->Picture(),
                 Render(form->cleanTreble, 45, {{form->task.GivenNote, 80}}));
    }

    void clickBeforeAnyMoveJudgesTheParkedNote() {
        // A new task parks the cursor note at index 184; the click comes with no move.
        auto* treble = form->staffChoice->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(treble, Qt::LeftButton);
        QCOMPARE(form->cursorNote.Diatonic(), 184);
        const QString taskLine = Text(form->task.TaskText);
        const int given = form->task.GivenNote.Diatonic();
        const QPoint somewhere(100, 100);
        QTest::mouseClick(form->trebleStaff, Qt::LeftButton, {}, somewhere);
        // The message follows from 184 and not from the row clicked: a click alone doesn't move
        // the cursor note. With 34 given the distance is 150 steps.
        QCOMPARE(MemoLines(*form), (QStringList{StepMessage(184 - given), taskLine}));
        QVERIFY(MemoLines(*form)[0].endsWith(QStringLiteral(" плюс пару-тройку октав.")));

        // The same in the semitone-size mode: named by steps, with the octave phrase.
        auto* semitones = form->checkChoice->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(semitones, Qt::LeftButton);
        // Read again, because switching the mode has replaced the task.
        const QString semitoneTask = Text(form->task.TaskText);
        QTest::mouseClick(form->trebleStaff, Qt::LeftButton, {}, somewhere);
        const QStringList lines = MemoLines(*form);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("Ошибка. Вы указали ")));
        QVERIFY(lines[0].endsWith(QStringLiteral(" плюс пару-тройку октав.")));
        QCOMPARE(lines[1], semitoneTask);
    }

    // Tab into a group and choose with the arrow keys: a new task, and the memo has the
    // focus again, so the accidental keys work at once.
    void arrowKeysInAGroupMakeATaskAndFocusTheMemo() {
        const auto checks = form->checkChoice->findChildren<QRadioButton*>();
        const auto staves = form->staffChoice->findChildren<QRadioButton*>();
        struct Case {
            QRadioButton* from;
            Qt::Key key;
            int check, staff;
        };
        // The order matters, as all cases share one window and each starts from the choice the
        // last one left: check and staff go from 0, 0 through 1, 0, then 1, 1, then 1, 0, back to
        // 0, 0. Each from is the item chosen at that moment.
        const Case cases[] = {
            {checks[0], Qt::Key_Down, 1, 0},
            {staves[0], Qt::Key_Down, 1, 1},
            {staves[1], Qt::Key_Up, 1, 0},
            {checks[1], Qt::Key_Up, 0, 0},
        };
        for (const Case& c : cases) {
            c.from->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), c.from);
            QTest::keyClick(c.from, c.key);
            QCOMPARE(form->CheckIndex(), c.check);
            QCOMPARE(form->StaffIndex(), c.staff);
            QCOMPARE(form->trebleStaff->isEnabled(), c.staff == 1);
            QCOMPARE(MemoLines(*form), QStringList{Text(form->task.TaskText)});
            // Retries while events are processed, so the focus may also reach the memo a little
            // after the key press.
            QTRY_COMPARE(QApplication::focusWidget(), form->taskMemo);
            const int accidental = form->cursorNote.Accidental();
            QTest::keyClick(QApplication::focusWidget(), '+');
            // The accidental outlives each new task, so the presses add up over the cases: 1, 2,
            // and then 2 again at the upper limit.
            QCOMPARE(form->cursorNote.Accidental(), std::min(accidental + 1, 2));
        }
    }

    void pointerHiddenOnlyOverTheEnabledStaff() {
        QTest::mouseMove(form->bassStaff, QPoint(100, 100));
        QCOMPARE(form->bassStaff->cursor().shape(), Qt::BlankCursor);
        // The controls keep their own pointer while the form's is hidden.
        QCOMPARE(form->checkChoice->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->staffChoice->cursor().shape(), Qt::ArrowCursor);
        // A widget with no cursor of its own takes its parent's, so a hidden pointer on the form
        // could spread to the controls.
        QVERIFY(form->taskMemo->viewport()->cursor().shape() != Qt::BlankCursor);
        QCOMPARE(form->taskMemo->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);

        // QImage shares its data until one side is written to, so this snapshot keeps the old
        // pixels if the staff is redrawn.
        const QImage drawn = form->bassStaff->Picture();
        QTest::mouseMove(form->trebleStaff, QPoint(100, 100));  // disabled: the form gets the move
        QCOMPARE(form->trebleStaff->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->bassStaff->Picture(), drawn);  // the last drawing stays

        // Hides the pointer again first, so that the arrow found over the gap must come from the
        // next move.
        QTest::mouseMove(form->bassStaff, QPoint(100, 100));
        QCOMPARE(form->bassStaff->cursor().shape(), Qt::BlankCursor);
        QTest::mouseMove(form.get(), QPoint(212, 100));  // the gap between the staves
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->bassStaff->cursor().shape(), Qt::ArrowCursor);
    }

    void accidentalKeysRedrawTheStaff() {
        const TNote given = form->task.GivenNote;
        // Right after a new task the keys redraw the parked note: nothing of it shows.
        QTest::keyClick(form->taskMemo, '+');
        QCOMPARE(form->cursorNote.Accidental(), 1);
        QCOMPARE(form->bassStaff->Picture(), Render(form->cleanBass, 33, {{given, 80}}));
        QTest::keyClick(form->taskMemo, '-');

        const int index = 30;
        QTest::mouseMove(form->bassStaff, QPoint(CursorX, RowFor(*form, form->bassStaff, index)));
        // The plus and minus above cancel out, so counting starts at 0; the third press stays at
        // the limit of 2.
        const int expected[] = {1, 2, 2};
        for (int accidental : expected) {
            // Scribble on the picture: the key must put back the clean staff first.
            form->bassStaff->Picture().fill(Qt::black);
            QTest::keyClick(form->taskMemo, '+');
            QCOMPARE(form->cursorNote.Accidental(), accidental);
            QCOMPARE(form->bassStaff->Picture(),
                     Render(form->cleanBass, 33,
                            {{given, 80}, {AtIndex(index, accidental), CursorX}}));
        }
        // The memo keeps its text.
        QCOMPARE(form->taskMemo->toPlainText(), Text(form->task.TaskText));

        SetAccidentalByKeys(0);
        QTest::keyClick(form->taskMemo, '*');
        QVERIFY(form->cursorNote.ShowNatural);
        const QImage withNatural = form->bassStaff->Picture();
        QCOMPARE(withNatural,
                 Render(form->cleanBass, 33, {{given, 80}, {AtIndex(index, 0, true), CursorX}}));
        // Shows that the sign is visible at all; the comparison before it would also hold if Draw
        // ignored ShowNatural.
        QVERIFY(withNatural !=
                Render(form->cleanBass, 33, {{given, 80}, {AtIndex(index, 0), CursorX}}));
        // With a sharp the natural sign has no effect.
        QTest::keyClick(form->taskMemo, '+');
        QCOMPARE(form->bassStaff->Picture(),
                 Render(form->cleanBass, 33, {{given, 80}, {AtIndex(index, 1), CursorX}}));
        QTest::keyClick(form->taskMemo, '*');
        // The flag had stayed on under the sharp, so this second press switches it off.
        QVERIFY(!form->cursorNote.ShowNatural);

        // Other keys do nothing.
        const QImage before = form->bassStaff->Picture();
        // Any redraw would bring the old picture back, so a picture that still differs shows that
        // the key caused none.
        form->bassStaff->Picture().fill(Qt::black);
        QTest::keyClick(form->taskMemo, 'x');
        QCOMPARE(form->cursorNote.Accidental(), 1);
        QVERIFY(form->bassStaff->Picture() != before);
    }

private:
    // Presses plus or minus until the cursor note has the wanted accidental, from -2 to 2. Four
    // presses span that whole range, so the limit ends the loop even if a key has no effect. A
    // failed comparison returns from this helper only: the test is marked as failed, but the
    // calling slot runs on.
    void SetAccidentalByKeys(int accidental) {
        for (int i = 0; i < 4 && form->cursorNote.Accidental() < accidental; ++i)
            QTest::keyClick(form->taskMemo, '+');
        for (int i = 0; i < 4 && form->cursorNote.Accidental() > accidental; ++i)
            QTest::keyClick(form->taskMemo, '-');
        QCOMPARE(form->cursorNote.Accidental(), accidental);
    }

    // Owns the window; set by init and emptied by cleanup, so it is valid only while a test runs.
    std::unique_ptr<IntervalTrainerWindow> form;
};

SUITE_QTEST_MAIN(IntervalTrainerWindowTest)
#include "IntervalTrainerWindowTest.moc"
