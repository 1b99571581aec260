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
#include "QImageCanvas.h"
#include "StaffPicture.h"
#include "IntervalTrainerWindow.h"

using notation::StaffPicture;
using notation::TNote;
using stupelka::TForm1;

namespace {

constexpr int CursorX = 140;

int TopLineOf(const TForm1& form, const StaffPicture* staff) {
    return staff == form.Image1 ? 33 : 45;
}

// The pointer row that puts the cursor note on diatonic index d.
int RowFor(const TForm1& form, const StaffPicture* staff, int d) {
    return 70 + 7 * (TopLineOf(form, staff) - 1 - d);
}

QStringList MemoLines(const TForm1& form) { return form.Task->toPlainText().split('\n'); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

struct Drawn {
    TNote note;
    int x;
};

// The clean staff with the given notes drawn in order, as the window should show it.
QImage Render(const QImage& clean, int topLine, std::vector<Drawn> notes) {
    QImage picture = clean.copy();
    notation::QImageCanvas canvas(picture);
    for (Drawn& d : notes) d.note.Draw(d.x, canvas, 70, topLine, true);
    return picture;
}

TNote AtIndex(int d, int accidental, bool natural = false) {
    TNote n;
    n.SetOctave(static_cast<std::uint8_t>(d / 7));
    n.SetStep(static_cast<std::uint8_t>(d % 7));
    n.SetAccidental(accidental);
    n.ShowNatural = natural;
    return n;
}

int ChangedPixels(const QImage& a, const QImage& b, QRect box) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (a.valid(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

QString StepMessage(int d) {
    const int r = std::abs(d) > 7 ? std::abs(d) % 7 : std::abs(d);
    return QStringLiteral("Ошибка. Вы указали ") +
           Text(interval::StepIntervalNames[static_cast<std::size_t>(r)]) +
           (std::abs(d) > 7 ? QStringLiteral(" плюс пару-тройку октав.") : QString());
}

}  // namespace

class Unit1Test : public QObject {
    Q_OBJECT

private slots:
    void init() {
        form = std::make_unique<TForm1>(20261216u);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void cleanup() { form.reset(); }

    void layoutOfTheWindow() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Stupelka"));
        QCOMPARE(form->size(), QSize(427, 367));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(form->font().pixelSize(), 11);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((form->frameGeometry().center() - screenCentre).manhattanLength() <= 40);

        const std::pair<QWidget*, QRect> places[] = {
            {form->Image1, {0, 0, 209, 215}},       {form->Image2, {217, 0, 209, 215}},
            {form->RadioGroup1, {0, 216, 209, 73}}, {form->RadioGroup2, {216, 216, 209, 73}},
            {form->Task, {0, 294, 427, 73}},
        };
        for (const auto& [widget, rect] : places) QCOMPARE(widget->geometry(), rect);

        QCOMPARE(form->RadioGroup1->title(), QStringLiteral("Проверить"));
        QCOMPARE(form->RadioGroup2->title(), QStringLiteral("На"));
        const auto items1 = form->RadioGroup1->findChildren<QRadioButton*>();
        const auto items2 = form->RadioGroup2->findChildren<QRadioButton*>();
        QCOMPARE(items1.size(), 2);
        QCOMPARE(items1[0]->text(), QStringLiteral("ступеневую величину интервалов"));
        QCOMPARE(items1[1]->text(), QStringLiteral("полутоновую величину интервалов"));
        QCOMPARE(items2[0]->text(), QStringLiteral("басовом стане"));
        QCOMPARE(items2[1]->text(), QStringLiteral("скрипичном стане"));
        // Every item's text fits its group at the form's own pixel size.
        QCOMPARE(form->font().family(), QStringLiteral("FreeSans"));
        for (QRadioButton* item : items1 + items2)
            QVERIFY2(item->font().pixelSize() == 11 && item->sizeHint().width() <= item->width() &&
                         item->geometry().right() < 209,
                     qPrintable(item->text()));

        QVERIFY(form->Task->isReadOnly());
        QCOMPARE(form->Task->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Tab order: the memo, then each group's chosen item.
        QTest::keyClick(form->Task, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), items1[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), items2[0]);
    }

    void startsOnTheBassStaffWithOneTask() {
        QVERIFY(form->Image1->isEnabled());
        QVERIFY(!form->Image2->isEnabled());
        QCOMPARE(form->CheckIndex(), 0);
        QCOMPARE(form->StaffIndex(), 0);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->Tasks.TaskText)});
        QVERIFY(form->Tasks.TaskText.starts_with("Указать от данного звука "));
        QVERIFY(form->Task->hasFocus());
        // Only the given note shows: the cursor note is parked far above the staff.
        QCOMPARE(form->CursorNote.Diatonic(), 184);
        QCOMPARE(form->Image1->Picture(),
                 Render(form->CleanBass, 33, {{form->Tasks.GivenNote, 80}}));
        QCOMPARE(form->Image2->Picture(), form->CleanTreble);
        QVERIFY(ChangedPixels(form->Image1->Picture(), form->CleanBass, QRect(80, 0, 23, 215)) >
                30);
    }

    void rowsMapToStaffPositions() {
        const std::pair<int, int> rows[] = {{64, 32}, {70, 32}, {76, 32}, {63, 33}, {77, 31},
                                            {0, 42},  {214, 12}};
        for (const auto& [y, index] : rows) {
            QTest::mouseMove(form->Image1, QPoint(CursorX, y));
            QCOMPARE(int(form->CursorNote.Diatonic()), index);
        }
    }

    void studentInStepModeOnTheBassStaff() {
        const TNote given = form->Tasks.GivenNote;
        const int target = form->Tasks.TargetNote.Diatonic();
        const QString taskLine = Text(form->Tasks.TaskText);
        const int wrong = target == given.Diatonic() + 1 ? target + 1 : target - 1;

        const QPoint atWrong(CursorX, RowFor(*form, form->Image1, wrong));
        QTest::mouseMove(form->Image1, atWrong);
        QCOMPARE(form->Image1->Picture(),
                 Render(form->CleanBass, 33, {{AtIndex(wrong, 0), CursorX}, {given, 80}}));
        // The cursor note's head is where the pointer is.
        const int headTop = 70 + 7 * (33 - wrong - 1);
        QVERIFY(ChangedPixels(form->Image1->Picture(), form->CleanBass,
                              QRect(CursorX, headTop, 23, 14)) > 30);

        QTest::mouseClick(form->Image1, Qt::LeftButton, {}, atWrong);
        QCOMPARE(MemoLines(*form), (QStringList{StepMessage(wrong - given.Diatonic()), taskLine}));
        // Trying again keeps two lines: the newest error and the task.
        QTest::mouseClick(form->Image1, Qt::LeftButton, {}, atWrong);
        QCOMPARE(MemoLines(*form).size(), 2);

        SaveScreenshot("stupelka-step-bass.png");

        // Any accidental on the target's position is right, and any button answers.
        QTest::keyClick(form->Task, '-');
        const QPoint atTarget(CursorX, RowFor(*form, form->Image1, target));
        QTest::mouseMove(form->Image1, atTarget);
        QTest::mouseClick(form->Image1, Qt::RightButton, {}, atTarget);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->Tasks.TaskText)});
        QCOMPARE(form->CursorNote.Diatonic(), 184);
        QCOMPARE(form->CursorNote.Accidental(), -1);  // kept from task to task
        QCOMPARE(form->Image1->Picture(),
                 Render(form->CleanBass, 33, {{form->Tasks.GivenNote, 80}}));
    }

    void studentInSemitoneModeOnTheTrebleStaff() {
        auto* treble = form->RadioGroup2->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(treble, Qt::LeftButton);
        QVERIFY(!form->Image1->isEnabled());
        QVERIFY(form->Image2->isEnabled());
        QVERIFY(form->Task->hasFocus());
        QCOMPARE(form->Image1->Picture(), form->CleanBass);
        const int givenTreble = form->Tasks.GivenNote.Diatonic();
        QVERIFY(givenTreble >= 34 && givenTreble <= 47);
        QCOMPARE(form->Image2->Picture(),
                 Render(form->CleanTreble, 45, {{form->Tasks.GivenNote, 80}}));

        auto* semitones = form->RadioGroup1->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(semitones, Qt::LeftButton);
        QCOMPARE(form->CheckIndex(), 1);
        QVERIFY(form->Task->hasFocus());

        // Find a task whose target has an accidental other than a double flat, so a
        // flatter note on its position is a wrong answer.
        for (int i = 0; i < 50 && form->Tasks.TargetNote.Accidental() == -2; ++i)
            form->CheckBox1Click();
        const TNote given = form->Tasks.GivenNote;
        const TNote target = form->Tasks.TargetNote;
        QVERIFY(target.Accidental() != -2);
        const QString taskLine = Text(form->Tasks.TaskText);
        const QPoint atTarget(CursorX, RowFor(*form, form->Image2, target.Diatonic()));

        QTest::mouseMove(form->Image2, atTarget);
        SetAccidentalByKeys(target.Accidental() - 1);
        QCOMPARE(form->Image2->Picture(),
                 Render(form->CleanTreble, 45,
                        {{given, 80}, {AtIndex(target.Diatonic(), target.Accidental() - 1), CursorX}}));
        QTest::mouseClick(form->Image2, Qt::LeftButton, {}, atTarget);
        const TNote marked = AtIndex(target.Diatonic(), target.Accidental() - 1);
        const QString name =
            Text(interval::IntervalName(interval::ClassifyInterval(given, marked)));
        QCOMPARE(MemoLines(*form), (QStringList{QStringLiteral("Ошибка. Вы указали ") + name,
                                                taskLine}));
        SaveScreenshot("stupelka-semitone-treble.png");

        SetAccidentalByKeys(target.Accidental());
        QTest::mouseClick(form->Image2, Qt::MiddleButton, {}, atTarget);
        QCOMPARE(MemoLines(*form), QStringList{Text(form->Tasks.TaskText)});
        QCOMPARE(form->Image2->Picture(),
                 Render(form->CleanTreble, 45, {{form->Tasks.GivenNote, 80}}));
    }

    void clickBeforeAnyMoveJudgesTheParkedNote() {
        // A new task parks the cursor note at index 184; the click comes with no move.
        auto* treble = form->RadioGroup2->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(treble, Qt::LeftButton);
        QCOMPARE(form->CursorNote.Diatonic(), 184);
        const QString taskLine = Text(form->Tasks.TaskText);
        const int given = form->Tasks.GivenNote.Diatonic();
        const QPoint somewhere(100, 100);
        QTest::mouseClick(form->Image2, Qt::LeftButton, {}, somewhere);
        QCOMPARE(MemoLines(*form), (QStringList{StepMessage(184 - given), taskLine}));
        QVERIFY(MemoLines(*form)[0].endsWith(QStringLiteral(" плюс пару-тройку октав.")));

        // The same in the semitone-size mode: named by steps, with the octave phrase.
        auto* semitones = form->RadioGroup1->findChildren<QRadioButton*>()[1];
        QTest::mouseClick(semitones, Qt::LeftButton);
        const QString semitoneTask = Text(form->Tasks.TaskText);
        QTest::mouseClick(form->Image2, Qt::LeftButton, {}, somewhere);
        const QStringList lines = MemoLines(*form);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("Ошибка. Вы указали ")));
        QVERIFY(lines[0].endsWith(QStringLiteral(" плюс пару-тройку октав.")));
        QCOMPARE(lines[1], semitoneTask);
    }

    // Tab into a group and choose with the arrow keys: a new task, and the memo has the
    // focus again, so the accidental keys work at once.
    void arrowKeysInAGroupMakeATaskAndFocusTheMemo() {
        const auto checks = form->RadioGroup1->findChildren<QRadioButton*>();
        const auto staves = form->RadioGroup2->findChildren<QRadioButton*>();
        struct Case {
            QRadioButton* from;
            Qt::Key key;
            int check, staff;
        };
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
            QCOMPARE(form->Image2->isEnabled(), c.staff == 1);
            QCOMPARE(MemoLines(*form), QStringList{Text(form->Tasks.TaskText)});
            QTRY_COMPARE(QApplication::focusWidget(), form->Task);
            const int accidental = form->CursorNote.Accidental();
            QTest::keyClick(QApplication::focusWidget(), '+');
            QCOMPARE(form->CursorNote.Accidental(), std::min(accidental + 1, 2));
        }
    }

    void pointerHiddenOnlyOverTheEnabledStaff() {
        QTest::mouseMove(form->Image1, QPoint(100, 100));
        QCOMPARE(form->Image1->cursor().shape(), Qt::BlankCursor);
        // The controls keep their own pointer while the form's is hidden.
        QCOMPARE(form->RadioGroup1->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->RadioGroup2->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(form->Task->viewport()->cursor().shape() != Qt::BlankCursor);
        QCOMPARE(form->Task->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);

        const QImage drawn = form->Image1->Picture();
        QTest::mouseMove(form->Image2, QPoint(100, 100));  // disabled: the form gets the move
        QCOMPARE(form->Image2->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->Image1->Picture(), drawn);  // the last drawing stays

        QTest::mouseMove(form->Image1, QPoint(100, 100));
        QCOMPARE(form->Image1->cursor().shape(), Qt::BlankCursor);
        QTest::mouseMove(form.get(), QPoint(212, 100));  // the gap between the staves
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->Image1->cursor().shape(), Qt::ArrowCursor);
    }

    void accidentalKeysRedrawTheStaff() {
        const TNote given = form->Tasks.GivenNote;
        // Right after a new task the keys redraw the parked note: nothing of it shows.
        QTest::keyClick(form->Task, '+');
        QCOMPARE(form->CursorNote.Accidental(), 1);
        QCOMPARE(form->Image1->Picture(), Render(form->CleanBass, 33, {{given, 80}}));
        QTest::keyClick(form->Task, '-');

        const int index = 30;
        QTest::mouseMove(form->Image1, QPoint(CursorX, RowFor(*form, form->Image1, index)));
        const int expected[] = {1, 2, 2};
        for (int accidental : expected) {
            // Scribble on the picture: the key must put back the clean staff first.
            form->Image1->Picture().fill(Qt::black);
            QTest::keyClick(form->Task, '+');
            QCOMPARE(form->CursorNote.Accidental(), accidental);
            QCOMPARE(form->Image1->Picture(),
                     Render(form->CleanBass, 33, {{given, 80}, {AtIndex(index, accidental), CursorX}}));
        }
        QCOMPARE(form->Task->toPlainText(), Text(form->Tasks.TaskText));  // the memo keeps its text

        SetAccidentalByKeys(0);
        QTest::keyClick(form->Task, '*');
        QVERIFY(form->CursorNote.ShowNatural);
        const QImage withNatural = form->Image1->Picture();
        QCOMPARE(withNatural,
                 Render(form->CleanBass, 33, {{given, 80}, {AtIndex(index, 0, true), CursorX}}));
        QVERIFY(withNatural != Render(form->CleanBass, 33, {{given, 80}, {AtIndex(index, 0), CursorX}}));
        // With a sharp the natural sign has no effect.
        QTest::keyClick(form->Task, '+');
        QCOMPARE(form->Image1->Picture(),
                 Render(form->CleanBass, 33, {{given, 80}, {AtIndex(index, 1), CursorX}}));
        QTest::keyClick(form->Task, '*');
        QVERIFY(!form->CursorNote.ShowNatural);

        // Other keys do nothing.
        const QImage before = form->Image1->Picture();
        form->Image1->Picture().fill(Qt::black);
        QTest::keyClick(form->Task, 'x');
        QCOMPARE(form->CursorNote.Accidental(), 1);
        QVERIFY(form->Image1->Picture() != before);
    }

private:
    void SetAccidentalByKeys(int accidental) {
        for (int i = 0; i < 4 && form->CursorNote.Accidental() < accidental; ++i)
            QTest::keyClick(form->Task, '+');
        for (int i = 0; i < 4 && form->CursorNote.Accidental() > accidental; ++i)
            QTest::keyClick(form->Task, '-');
        QCOMPARE(form->CursorNote.Accidental(), accidental);
    }

    void SaveScreenshot(const char* name) {
        const QString dir = qEnvironmentVariable("STUPELKA_SCREENSHOTS");
        if (dir.isEmpty()) return;
        QVERIFY(form->grab().save(dir + '/' + QString::fromLatin1(name)));
    }

    std::unique_ptr<TForm1> form;
};

QTEST_MAIN(Unit1Test)
#include "IntervalTrainerWindowTest.moc"
