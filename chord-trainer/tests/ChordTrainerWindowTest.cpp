// SPDX-License-Identifier: GPL-3.0-or-later
// The chord trainer's window around its staves, driven as a student would: how it starts,
// the choices and where the focus goes, the memo, the keyboard strip and "Послушать".
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "MessageBoxCatcher.h"

#include "TestEnvironment.h"
#include "WindowDriver.h"

using notation::StaffPicture;
using triadora::KeyboardLayout;
using triadora::RecordingMidiOutput;
using triadora::test::Black;
using triadora::test::Given;
using triadora::test::LastLine;
using triadora::test::MemoLines;
using triadora::test::Red;
using triadora::test::RowFor;
using triadora::test::WindowDriver;

// Drives a real trainer window through clicks, typed keys and played notes, then checks the memo's
// lines, the chord in the task, the focus, the pixels of the strip and the recorded MIDI messages.
// The window and its recording output come from the WindowDriver base, and a test opens the window
// with a fixed number before touching it. Choices come first, since a choice makes a new task; the
// given note and the right chord are read after them. A verdict is judged by the growth of the
// memo: one new line means the answer was taken and the next task asked.
class ChordTrainerWindowTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void init() { Start(); }
    void cleanup() { End(); }

    void startsWithABassTaskAndCleanStaves() {
        Open(1);
        QCOMPARE(Window().windowTitle(), QString("Triadora"));
        QCOMPARE(Window().size(), QSize(711, 561));
        QCOMPARE(MemoLines(Window()).size(), 1);
        QVERIFY(LastLine(Window()).startsWith("укажите "));
        QVERIFY(Window().bassStaff->isEnabled());
        QVERIFY(!Window().trebleStaff->isEnabled());
        QVERIFY(!Window().keyboardStrip->isVisible());
        QCOMPARE(Window().focusWidget(), Window().taskMemo);
        QCOMPARE(Window().bassStaff->Picture(), Window().cleanBass);
        QCOMPARE(Window().trebleStaff->Picture(), Window().cleanTreble);
        QCOMPARE(Window().task.Chord.Count(), 1);
        // The accidental is taken off first, so the range 40 to 55 holds for the natural note: a
        // given note of pitch 56 with one sharp counts as 55 and passes.
        QVERIFY(Given(Window()).Pitch() - Given(Window()).Accidental() >= 40);
        QVERIFY(Given(Window()).Pitch() - Given(Window()).Accidental() <= 55);
    }

    // Tab into a group and choose with the arrow keys: the new task is made and the memo
    // has the focus again, so the accidental keys work at once.
    void arrowKeysInAGroupMakeATaskAndFocusTheMemo() {
        Open(14);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks below need the window activated first.
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        struct Case {
            QGroupBox* group;
            int from, key, to;
        };
        // The rows are a chain, each starting from the item the row before left checked: the first
        // group goes 0, 1, 0 and the second 0, 1, 2. The last row ends on the keyboard choice,
        // which is why the strip is expected to be visible after the loop.
        const Case cases[] = {
            {Window().checkChoice, 0, Qt::Key_Down, 1},
            {Window().checkChoice, 1, Qt::Key_Up, 0},
            {Window().targetChoice, 0, Qt::Key_Down, 1},
            {Window().targetChoice, 1, Qt::Key_Down, 2},
        };
        for (const Case& c : cases) {
            const auto items = c.group->findChildren<QRadioButton*>();
            items.at(c.from)->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), items.at(c.from));
            const qsizetype lines = MemoLines(Window()).size();
            QTest::keyClick(items.at(c.from), static_cast<Qt::Key>(c.key));
            QVERIFY(items.at(c.to)->isChecked());
            QCOMPARE(MemoLines(Window()).size(), lines + 1);
            // Retried while events are processed, because the focus may come back to the memo only
            // after the key press has been handled.
            QTRY_COMPARE(QApplication::focusWidget(), Window().taskMemo);
            const int accidental = Window().cursorNote.Accidental();
            // Sent to whichever widget holds the focus, so this shows that a student can type an
            // accidental without clicking anywhere first.
            QTest::keyClick(QApplication::focusWidget(), '+');
            // The accidental stops at a double sharp: from 1 the key gives 2, and from 2 it stays
            // 2.
            QCOMPARE(Window().cursorNote.Accidental(), std::min(accidental + 1, 2));
        }
        QVERIFY(Window().keyboardStrip->isVisible());
    }

    // A student who scrolled the memo up still sees each new verdict and task.
    void memoShowsItsLastLineAfterEveryAppend() {
        Open(15);
        // The memo must overflow before the test means anything: with nothing to scroll, position
        // 0 is also the maximum and the comparison below would always hold. Checking the lone
        // given note is a wrong answer, which adds lines until the range reaches 3.
        QScrollBar* bar = Window().taskMemo->verticalScrollBar();
        while (bar->maximum() < 3) QTest::mouseClick(Window().checkButton, Qt::LeftButton);
        for (QWidget* change :
             std::initializer_list<QWidget*>{Window().checkButton, Window().highLevelBox}) {
            bar->setValue(0);
            QTest::mouseClick(change, Qt::LeftButton);
            QCOMPARE(bar->value(), bar->maximum());
            // The scroll bar's value alone does not show which text is visible, so the paragraph 4
            // pixels above the viewport's bottom edge is looked up too. Blocks are numbered from
            // 0, hence the last one is the count less one.
            const QTextCursor last = Window().taskMemo->cursorForPosition(
                QPoint(2, Window().taskMemo->viewport()->height() - 4));
            QCOMPARE(last.blockNumber(), Window().taskMemo->document()->blockCount() - 1);
        }
    }

    // Every control at the form's 14 pixels, each text whole inside its control.
    void everyTextFitsAtTheFormsPixelSize() {
        Open(16);
        QCOMPARE(Window().font().family(), QStringLiteral("FreeSans"));
        for (QWidget* w : Window().findChildren<QWidget*>()) {
            QCOMPARE(w->font().pixelSize(), 14);
            // Push buttons, radio buttons and check boxes all pass through here. The text fits
            // when the size hint is no wider than the button; right() is the button's last pixel
            // column in its parent's coordinates, so it must be below the parent's width.
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                QVERIFY2(button->sizeHint().width() <= button->width() &&
                             button->geometry().right() < button->parentWidget()->width(),
                         qPrintable(QStringLiteral("%1: needs %2, has %3")
                                        .arg(button->text())
                                        .arg(button->sizeHint().width())
                                        .arg(button->width())));
        }
    }

    // The "Проверить" group grows with its items; it must not reach the staves, "На" or the
    // strip below it.
    void theChoicesLeaveTheOtherControlsClear() {
        Open(17);
        const QRect check = Window().checkChoice->geometry();
        // Five items have the indices 0 to 4; the tests of sevenths choose 3 and 4.
        QCOMPARE(Window().checkChoice->findChildren<QRadioButton*>().size(), 5);
        for (QWidget* other : std::initializer_list<QWidget*>{
                 Window().bassStaff, Window().trebleStaff, Window().targetChoice,
                 Window().keyboardStrip, Window().listenButton, Window().highLevelBox})
            QVERIFY2(!check.intersects(other->geometry()), qPrintable(other->objectName()));
        QCOMPARE(check.bottom(), Window().targetChoice->geometry().bottom());
    }

    void keyboardTaskShowsTheGivenKeyAndTakesClicks() {
        Open(10);
        Choose(Window().targetChoice, 2);
        QVERIFY(Window().keyboardStrip->isVisible());
        QVERIFY(!Window().bassStaff->isEnabled());
        QVERIFY(!Window().trebleStaff->isEnabled());
        QCOMPARE(Window().focusWidget(), Window().taskMemo);
        const int givenPitch = Given(Window()).Pitch();
        // A grab is a snapshot, so the strip has to be grabbed again after each change that is to
        // be seen.
        QImage strip =
            Window().keyboardStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Exactly one red key, the given pitch's, wherever it is spelled.
        const auto keys = KeyboardLayout(Window().task.Chord);
        for (const auto& k : keys) {
            // Black keys are sampled at height 15, white ones at 40, below the black keys that
            // overlap their upper part.
            const QPoint centre(k.x + k.width / 2, k.black ? 15 : 40);
            // The given pitch is tested before the key's own colour, so a given black key is
            // expected red, not black.
            const QRgb expected = k.pitch == givenPitch ? Red : k.black ? Black : 0xFFFFFFFF;
            QCOMPARE(strip.pixel(centre) | 0xFF000000, expected | 0xFF000000);
        }
        // This point lies to the right of the last key, where the window's background shows.
        QCOMPARE(strip.pixel(600, 20), Window().keyboardStrip->palette().window().color().rgb());

        // A click on a free key adds a green key; again removes it; the red key stays.
        const auto freeKey = std::find_if(keys.begin(), keys.end(), [&](const auto& k) {
            // A white key more than two semitones from the given one: with 50 given, 48 to 52 are
            // passed over.
            return !k.black && std::abs(k.pitch - givenPitch) > 2;
        });
        const QPoint at(freeKey->x + 5, 45);
        QTest::mouseMove(Window().keyboardStrip, at);
        QTest::mouseClick(Window().keyboardStrip, Qt::LeftButton, {}, at);
        QCOMPARE(Window().task.Chord.Count(), 2);
        strip = Window().keyboardStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Green marks a key the student added.
        QCOMPARE(strip.pixel(at) | 0xFF000000, 0xFF008000u);
        QTest::mouseClick(Window().keyboardStrip, Qt::LeftButton, {}, at);
        QCOMPARE(Window().task.Chord.Count(), 1);

        // A right answer by pitch, whatever the spelling.
        const auto chord = triadora::test::SpellChord(Given(Window()), Window().task.ChordKind,
                                                      Window().task.GivenPosition);
        // Leaves the test when the chord has no spelling, before the loop reads it.
        QVERIFY(chord.has_value());
        for (const notation::TNote& n : *chord) {
            // The given note is already in the chord, so only the missing notes are clicked.
            if (n.IsGiven) continue;
            const int pitch = n.Pitch();
            // Keys are found by pitch, so a C sharp and a D flat of pitch 61 lead to the same key.
            // The layout taken before the clicks still serves, as only positions are read from it.
            const auto key = std::find_if(keys.begin(), keys.end(),
                                          [&](const auto& k) { return k.pitch == pitch; });
            const QPoint kp(key->x + key->width / 2, key->black ? 10 : 45);
            QTest::mouseMove(Window().keyboardStrip, kp);
            QTest::mouseClick(Window().keyboardStrip, Qt::LeftButton, {}, kp);
        }
        const auto lines = MemoLines(Window()).size();
        QTest::mouseClick(Window().checkButton, Qt::LeftButton);
        // A wrong answer would add two lines, its message and the task again.
        QCOMPARE(MemoLines(Window()).size(), lines + 1);
        QCOMPARE(Window().task.Chord.Count(), 1);

        // Back to a staff hides the strip.
        Choose(Window().targetChoice, 0);
        QVERIFY(!Window().keyboardStrip->isVisible());
    }

    // A seventh on the strip: by clicks for one item, by four keys of a MIDI keyboard pressed
    // together for the other; the strip shows the given key red and the other three green.
    void seventhsAreAnsweredOnTheStripByClicksAndByFourKeys() {
        for (int item : {3, 4}) {
            Open(40 + static_cast<std::uint32_t>(item));
            Choose(Window().checkChoice, item);
            Choose(Window().targetChoice, 2);
            ChooseHighLevel(true);
            // Spelled only after all three choices, because each of them replaces the task and
            // with it the given note and the chord asked for.
            const auto chord = triadora::test::SpellChord(Given(Window()), Window().task.ChordKind,
                                                          Window().task.GivenPosition);
            QVERIFY(chord.has_value());
            const auto keys = KeyboardLayout(Window().task.Chord);
            for (const notation::TNote& n : *chord) {
                if (item == 4) {
                    // The given note is played as well, unlike with clicks, and must not be added
                    // twice: the count below is still 4. No key is released inside this loop, so
                    // all four are held together as one chord.
                    Window().OnMidiNote({n.Pitch(), 90, true, 0});
                    continue;
                }
                if (n.IsGiven) continue;
                const auto key = std::find_if(keys.begin(), keys.end(),
                                              [&](const auto& k) { return k.pitch == n.Pitch(); });
                const QPoint kp(key->x + key->width / 2, key->black ? 10 : 45);
                QTest::mouseMove(Window().keyboardStrip, kp);
                QTest::mouseClick(Window().keyboardStrip, Qt::LeftButton, {}, kp);
            }
            QCOMPARE(Window().task.Chord.Count(), 4);
            const QImage strip =
                Window().keyboardStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int red = 0;
            int green = 0;
            // The layout is read afresh and every key sampled, so a stray coloured key would upset
            // the counts as surely as a missing one.
            for (const auto& k : KeyboardLayout(Window().task.Chord)) {
                const QRgb c = strip.pixel(k.x + k.width / 2, k.black ? 15 : 40) | 0xFF000000;
                red += c == Red;
                green += c == 0xFF008000u;
            }
            QCOMPARE(red, 1);
            QCOMPARE(green, 3);
            // The keys are let go before the check, so the next task does not start with keys
            // still held. The chord stays on the strip after the release and can still be checked.
            if (item == 4)
                for (const notation::TNote& n : *chord)
                    Window().OnMidiNote({n.Pitch(), 0, false, 0});
            const auto lines = MemoLines(Window()).size();
            QTest::mouseClick(Window().checkButton, Qt::LeftButton);
            QCOMPARE(MemoLines(Window()).size(), lines + 1);  // right: the next task at once
            QCOMPARE(Window().task.Chord.Count(), 1);
        }
    }

    void accidentalKeyInKeyboardModeDrawsOnTheTrebleStaff() {
        Open(11);
        Choose(Window().targetChoice, 2);
        // The pointer rests on the strip when the accidental is typed; the bass staff must still
        // equal its clean picture.
        QTest::mouseMove(Window().keyboardStrip, QPoint(300, 45));
        Type("+");
        QCOMPARE(Window().bassStaff->Picture(), Window().cleanBass);
    }

    void listenPlaysTheChordAndRefocusesTheMemo() {
        Open(12);
        StaffPicture* staff = Window().bassStaff;
        // Adds a second note two staff steps above the given one, so that a chord and not a single
        // note is played.
        ClickAt(staff, 30, RowFor(Window(), staff, Given(Window()).Diatonic() + 2));
        QTest::mouseClick(Window().listenButton, Qt::LeftButton);
        const auto& sent = Midi().Messages();
        // Two notes make four messages: both note-ons (0x90) first, then both note-offs (0x80).
        QCOMPARE(sent.size(), std::size_t{4});
        QCOMPARE(int{sent[0].Status}, 0x90);
        QCOMPARE(int{sent[0].Data1}, int{Window().task.Chord.NoteAt(0).Pitch()});
        QCOMPARE(int{sent[0].Data2}, 64);
        QCOMPARE(int{sent[1].Data1}, int{Window().task.Chord.NoteAt(1).Pitch()});
        QCOMPARE(int{sent[2].Status}, 0x80);
        // Measured from the last note-on to the first note-off, so both notes sound together for
        // at least a second. The hold time is left at its default here; a test that shortens it
        // could not check this.
        QVERIFY(sent[2].Time - sent[1].Time >= std::chrono::milliseconds(1000));
        QCOMPARE(Window().focusWidget(), Window().taskMemo);
    }

    void listenWithoutAnOutputShowsTheCause() {
        // Closes the window that init() started, so that another can start with an output that
        // fails to open; cleanup() then ends this second one.
        End();
        auto midi = std::make_unique<RecordingMidiOutput>();
        // Set before the output is handed over, since the local pointer is empty after the move.
        midi->FailOpen("Не найден звуковой шрифт");
        Start(std::move(midi));
        Open(13);
        // In place before the click, because it is the click that brings up the message box.
        testing_support::MessageBoxCatcher boxes;
        QTest::mouseClick(Window().listenButton, Qt::LeftButton);
        QCOMPARE(boxes.Texts().size(), 1);
        QVERIFY(boxes.Texts().front().contains("звуковой шрифт"));
        // The failed attempt must leave no key sounding, and the focus returns to the memo just as
        // after a successful one.
        QVERIFY(Midi().SoundingKeys().empty());
        QCOMPARE(Window().focusWidget(), Window().taskMemo);
    }
};

SUITE_QTEST_MAIN(ChordTrainerWindowTest)
#include "ChordTrainerWindowTest.moc"
