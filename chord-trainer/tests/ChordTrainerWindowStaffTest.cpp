// SPDX-License-Identifier: GPL-3.0-or-later
// The chord trainer's staves driven as a student would: the pointer over them, clicks that
// add and remove notes, the accidental keys, and "Готово" on answers written there.
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "TestEnvironment.h"
#include "WindowDriver.h"

using notation::StaffPicture;
using triadora::test::Black;
using triadora::test::CountPixels;
using triadora::test::Given;
using triadora::test::HeadTop;
using triadora::test::LastLine;
using triadora::test::MemoLines;
using triadora::test::Red;
using triadora::test::RowFor;
using triadora::test::WindowDriver;

class ChordTrainerWindowStaffTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void init() { Start(); }
    void cleanup() { End(); }

    void cursorNoteFollowsThePointer() {
        Open(2);
        struct Row {
            int y, index;
        };
        for (Row r : {Row{70, 32}, Row{66, 32}, Row{77, 31}, Row{63, 33}}) {
            MoveTo(Window().bassStaff, 40, r.y);
            QCOMPARE(int{Window().cursorNote.Diatonic()}, r.index);
        }
        // The given note in red at the chord's column, the cursor head in black with its name.
        MoveTo(Window().bassStaff, 30, 77);
        const QImage& pic = Window().bassStaff->Picture();
        const int givenTop = HeadTop(Window(), Window().bassStaff, Given(Window()).Diatonic());
        QVERIFY(CountPixels(pic, QRect(104, givenTop, 23, 14), Red) > 20);
        const int cursorTop = HeadTop(Window(), Window().bassStaff, 31);
        QCOMPARE(cursorTop, 77);
        QVERIFY(CountPixels(pic, QRect(30, cursorTop, 23, 14), Black) >
                CountPixels(Window().cleanBass, QRect(30, cursorTop, 23, 14), Black) + 20);
        QVERIFY(CountPixels(pic, QRect(60, cursorTop, 40, 20), Black) > 10);  // "Фа"
        // The treble staff stays clean while disabled.
        QCOMPARE(Window().trebleStaff->Picture(), Window().cleanTreble);
    }

    void pointerHiddenOnlyOverTheEnabledStaff() {
        Open(3);
        MoveTo(Window().bassStaff, 50, 100);
        QCOMPARE(Window().cursor().shape(), Qt::BlankCursor);
        // Leaving the staff downward, or "Готово" (which redraws through the staff's handler),
        // reaches the controls without the form's own move: each keeps a visible pointer,
        // the memo's scroll bar too.
        QTest::mouseClick(Window().checkButton, Qt::LeftButton);
        QCOMPARE(Window().cursor().shape(), Qt::BlankCursor);
        for (QWidget* w : Window().findChildren<QWidget*>()) {
            if (qobject_cast<StaffPicture*>(w) != nullptr) continue;
            QVERIFY2(w->cursor().shape() != Qt::BlankCursor, w->metaObject()->className());
        }
        QCOMPARE(Window().taskMemo->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);
        // Disabled: the window gets the move.
        QTest::mouseMove(Window().trebleStaff, QPoint(50, 100));
        QCOMPARE(Window().cursor().shape(), Qt::ArrowCursor);
        MoveTo(Window().bassStaff, 50, 100);
        QTest::mouseMove(&Window(), QPoint(600, 300));
        QCOMPARE(Window().cursor().shape(), Qt::ArrowCursor);
    }

    void clicksAddAndRemoveButNeverTheGivenNote() {
        Open(4);
        StaffPicture* staff = Window().bassStaff;
        const int given = Given(Window()).Diatonic();
        const int other = given + 2;
        ClickAt(staff, 30, RowFor(Window(), staff, other), Qt::RightButton);
        QCOMPARE(Window().task.Chord.Count(), 2);
        Type("+");
        ClickAt(staff, 30, RowFor(Window(), staff, other));  // any accidental removes
        QCOMPARE(Window().task.Chord.Count(), 1);
        ClickAt(staff, 30, RowFor(Window(), staff, given));
        QCOMPARE(Window().task.Chord.Count(), 1);
        QVERIFY(Window().task.Chord.NoteAt(0).IsGiven);
    }

    void accidentalKeysStopAtDoubleAccidentals() {
        Open(5);
        StaffPicture* staff = Window().bassStaff;
        MoveTo(staff, 40, RowFor(Window(), staff, 20));
        Type("+++");
        QCOMPARE(Window().cursorNote.Accidental(), 2);
        // Only the cursor note is drawn after a key: no red head until the pointer moves.
        const int givenTop = HeadTop(Window(), staff, Given(Window()).Diatonic());
        QCOMPARE(CountPixels(staff->Picture(), QRect(104, givenTop, 23, 14), Red), 0);
        Type("-----");
        QCOMPARE(Window().cursorNote.Accidental(), -2);
        Type("++");
        QCOMPARE(Window().cursorNote.Accidental(), 0);
        const QImage before = staff->Picture();
        Type("*");
        QVERIFY(Window().cursorNote.ShowNatural);
        const int top = HeadTop(Window(), staff, 20);
        // The natural sign sits 12 px left of the head.
        QVERIFY(CountPixels(staff->Picture(), QRect(28, top - 10, 8, 35), Black) >
                CountPixels(before, QRect(28, top - 10, 8, 35), Black) + 10);
        Type("x");
        QCOMPARE(Window().cursorNote.Accidental(), 0);
        QCOMPARE(Window().taskMemo->toPlainText().count('\n'), 0);  // the memo keeps its text
    }

    void rightAnswerLeadsToTheNextTask() {
        for (int target : {0, 1}) {
            Open(6 + static_cast<std::uint32_t>(target));
            if (target == 1) Choose(Window().targetChoice, 1);
            StaffPicture* staff = target == 0 ? Window().bassStaff : Window().trebleStaff;
            const auto linesBefore = MemoLines(Window()).size();
            AnswerRight(staff);
            QCOMPARE(Window().task.Chord.Count(), 3);
            QTest::mouseClick(Window().checkButton, Qt::LeftButton);
            QCOMPARE(MemoLines(Window()).size(), linesBefore + 1);
            QCOMPARE(LastLine(Window()), QString::fromStdString(Window().task.TaskText));
            QCOMPARE(Window().task.Chord.Count(), 1);
            QCOMPARE(Window().focusWidget(), Window().taskMemo);
            // The staff shows the new given note alone, the cursor parked out of sight.
            const int top = HeadTop(Window(), staff, Given(Window()).Diatonic());
            QVERIFY(CountPixels(staff->Picture(), QRect(104, top, 23, 14), Red) > 20);
        }
    }

    // The two items of sevenths, on both staves, with and without "высший пилотаж": the
    // sentence is one of the item's, the four notes of the answer are drawn with the heads of
    // a second stepping aside, "Послушать" plays all four and "Готово" takes the answer.
    void seventhItemsAskTheirChordsAndTakeTheirAnswers() {
        using triadora::test::kExpectedGroups;
        using triadora::test::kExpectedKinds;
        std::uint32_t seed = 30;
        for (int item : {3, 4}) {
            for (int target : {0, 1}) {
                for (bool high : {false, true}) {
                    Open(seed++);
                    Window().playHold = std::chrono::milliseconds(1);
                    Choose(Window().checkChoice, item);
                    if (target == 1) Choose(Window().targetChoice, 1);
                    ChooseHighLevel(high);
                    QCOMPARE(Window().CheckIndex(), item);
                    const int kind = Window().task.ChordKind;
                    const auto& kinds = kExpectedGroups[static_cast<std::size_t>(item)].kinds;
                    QVERIFY(std::find(kinds.begin(), kinds.end(), kind) != kinds.end());
                    const QString sentence = QString::fromUtf8(
                        kExpectedKinds[static_cast<std::size_t>(kind - 1)].sentence);
                    QCOMPARE(LastLine(Window()).startsWith("принимая данную ноту за "), high);
                    QVERIFY(LastLine(Window()).endsWith(
                        (high ? QString(" септаккорда ") : QString()) + sentence));

                    StaffPicture* staff = target == 0 ? Window().bassStaff : Window().trebleStaff;
                    AnswerRight(staff);
                    QCOMPARE(Window().task.Chord.Count(), 4);
                    MoveTo(staff, 30, 500);  // the cursor out of sight, the chord drawn alone
                    const QImage& pic = staff->Picture();
                    int shifted = 0;
                    for (int i = 0; i < 4; ++i) {
                        const notation::TNote& n = Window().task.Chord.NoteAt(i);
                        const int gap =
                            i == 0 ? 9
                                   : n.Diatonic() - Window().task.Chord.NoteAt(i - 1).Diatonic();
                        QCOMPARE(n.Shift, gap == 1 ? 1 : 0);
                        shifted += n.Shift;
                        const QRect head(104 + 20 * n.Shift + 6,
                                         HeadTop(Window(), staff, n.Diatonic()) + 3, 10, 8);
                        QVERIFY2(CountPixels(pic, head, n.IsGiven ? Red : Black) > 5,
                                 qPrintable(QString("kind %1 note %2").arg(kind).arg(i)));
                    }
                    // Root position has no second; every inversion has one.
                    QCOMPARE(shifted, triadora::test::Expected(kind).bassRole == 0 ? 0 : 1);

                    QTest::mouseClick(Window().listenButton, Qt::LeftButton);
                    const auto& sent = Midi().Messages();
                    QCOMPARE(sent.size(), std::size_t{8});
                    for (int i = 0; i < 4; ++i) {
                        QCOMPARE(int{sent[static_cast<std::size_t>(i)].Status}, 0x90);
                        QCOMPARE(int{sent[static_cast<std::size_t>(i)].Data1},
                                 int{Window().task.Chord.NoteAt(i).Pitch()});
                    }

                    const auto lines = MemoLines(Window()).size();
                    QTest::mouseClick(Window().checkButton, Qt::LeftButton);
                    QCOMPARE(MemoLines(Window()).size(), lines + 1);  // the next task, no message
                    QCOMPARE(Window().task.Chord.Count(), 1);
                    QCOMPARE(Window().CheckIndex(), item);
                    End();
                    Start();
                }
            }
        }
    }

    void wrongAnswersGetTheirMessages() {
        Open(8);
        ChooseHighLevel(true);
        StaffPicture* staff = Window().bassStaff;
        const QString task = QString::fromStdString(Window().task.TaskText);
        const int given = Given(Window()).Diatonic();
        // Two notes: the given one at its index gets one message, elsewhere the other.
        ClickAt(staff, 30, RowFor(Window(), staff, given + 7));
        QTest::mouseClick(Window().checkButton, Qt::LeftButton);
        const QStringList lines = MemoLines(Window());
        QCOMPARE(lines.last(), task);
        const bool inversionMessage =
            lines.at(lines.size() - 2) ==
            QString("Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд");
        QCOMPARE(inversionMessage, Window().task.GivenPosition != 0);
        if (!inversionMessage)
            QCOMPARE(lines.at(lines.size() - 2), QString("Вы указали нечто неудобоваримое"));
        QCOMPARE(Window().task.Chord.Count(), 1);
    }

    void wrongMessagesOnABassTask() {
        Open(9);
        StaffPicture* staff = Window().bassStaff;
        const QString task = QString::fromStdString(Window().task.TaskText);
        const int given = Given(Window()).Diatonic();
        struct Case {
            std::vector<int> positions;
            const char* message;
        };
        for (const Case& c : {Case{{}, "Вы указали нечто неудобоваримое"},
                              Case{{given - 2, given + 2}, "Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд"},
                              Case{{given + 2, given + 11}, "Ошибка. Вы указали что-то не то."}}) {
            for (int d : c.positions) ClickAt(staff, 30, RowFor(Window(), staff, d));
            QTest::mouseClick(Window().checkButton, Qt::LeftButton);
            const QStringList lines = MemoLines(Window());
            QCOMPARE(lines.at(lines.size() - 2), QString(c.message));
            QCOMPARE(lines.last(), task);
            QCOMPARE(Window().task.Chord.Count(), 1);
        }
    }
};

SUITE_QTEST_MAIN(ChordTrainerWindowStaffTest)
#include "ChordTrainerWindowStaffTest.moc"
