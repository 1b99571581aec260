// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's list and On/Off button: what it shows and which requests reach the sound.
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "MetronomeDialog.h"
#include "RecordingSoundPlayer.h"
#include "TempoTable.h"
#include "TestEnvironment.h"

using metronome::MetronomeDialog;
using Requests = std::vector<std::string>;

// Lets QVariant carry a vector of strings, which the "requests" column and its QFETCH in
// stateTable need. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Requests)

namespace {

// Adjacent string literals are joined at compile time, so METRONOME_VERSION must itself expand to
// a quoted string.
const QString kCaption = QStringLiteral("Metronome " METRONOME_VERSION);

// Sends the key to whichever child holds the focus, as a real key press would go, and to the
// dialog itself when no child has it.
void PressOnMain(MetronomeDialog& dialog, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

}  // namespace

// Qt Test finds the slots through the meta-object and runs them in the order declared. A slot
// named with the suffix _data is not a test: it fills the table for the slot of the same name,
// which then runs once per row.
class MetronomeDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void startsOffWithAndanteSelectedAndTheFocusOnOnOff();
    void listHoldsTheFortyEntriesInTableOrder();
    void stateTable_data();
    void stateTable();
    void aChangeWhileOffPlaysTheNewEntryNextTime();
    void aTextOutsideTheTableStartsNothing();
    void showTempoSelectsTheFirstEntryBeginningWithIt_data();
    void showTempoSelectsTheFirstEntryBeginningWithIt();
    void escAndTheCloseBoxEndTheDialog();
};

void MetronomeDialogTest::startsOffWithAndanteSelectedAndTheFocusOnOnOff() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check below needs the dialog activated and not just exposed.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // Rows count from 0. Row 21 plays resource 252 + 21 = 273, the number the state table expects
    // for the untouched dialog.
    QCOMPARE(dialog.TempoList()->currentIndex(), 21);
    QCOMPARE(dialog.TempoList()->currentText(), QStringLiteral("100 Andante"));
    QCOMPARE(dialog.tempoText, QStringLiteral("100 Andante"));
    QVERIFY(!dialog.playing);
    // Building and showing the dialog must send nothing, not even a "stop".
    QVERIFY(player.requests.empty());
    QCOMPARE(QApplication::focusWidget(), dialog.OnOffButton());
    QVERIFY(dialog.OnOffButton()->isDefault());
    QCOMPARE(dialog.OnOffButton()->text(), QStringLiteral("On/Off"));
    QVERIFY(!dialog.TempoList()->isEditable());

    QCOMPARE(dialog.windowTitle(), kCaption);
    // The icon has to hold each size itself; a scaled neighbour would not appear in
    // availableSizes(). The side is printed on failure, as the loop hides which one was missing.
    for (int side : {16, 32, 48}) {
        QVERIFY2(dialog.windowIcon().availableSizes().contains(QSize(side, side)),
                 qPrintable(QString::number(side)));
    }
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // Both controls lie inside the dialog, side by side.
    const QRect inside = dialog.rect();
    QVERIFY(inside.contains(dialog.TempoList()->geometry()));
    QVERIFY(inside.contains(dialog.OnOffButton()->geometry()));
    // QRect::right() is the last column inside the rectangle, so a strict comparison means that
    // the two controls share no pixel column, though they may touch.
    QVERIFY(dialog.TempoList()->geometry().right() < dialog.OnOffButton()->geometry().left());
    // The frame is measured with its title bar, and the screen without the space taken by panels.
    // The distance is |dx| + |dy|, and 2 allows for the rounding when odd sizes are halved.
    const QPoint offCentre =
        dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
}

// The list in order, each entry with the WAVE resource it plays, written out here rather
// than taken from the table that fills the list.
const struct {
    const char* text;
    // Numbers rise by one from 252, so row i holds 252 + i, up to 252 + 39 = 291 for the tone.
    int wave;
} kExpectedList[] = {
    {"40 Largo", 252},
    {"42 Largo", 253},
    {"44 Largo", 254},
    {"46 Largo", 255},
    {"48 Largo", 256},
    {"50 Largo", 257},
    {"52 Largo", 258},
    {"54 Largo", 259},
    {"56 Largo", 260},
    {"58 Largo", 261},
    {"60 Largo/Larghetto", 262},
    {"63 Larghetto", 263},
    {"66 Larghetto/Adagio", 264},
    {"69 Adagio", 265},
    {"72 Adagio", 266},
    {"76 Adagio/Andante", 267},
    {"80 Andante", 268},
    {"84 Andante", 269},
    {"88 Andante", 270},
    {"92 Andante", 271},
    {"96 Andante", 272},
    {"100 Andante", 273},
    {"104 Andante", 274},
    {"108 Andante/Moderato", 275},
    {"112 Moderato", 276},
    {"116 Moderato", 277},
    {"120 Moderato/Allegro", 278},
    {"126 Allegro", 279},
    {"132 Allegro", 280},
    {"138 Allegro", 281},
    {"144 Allegro", 282},
    {"152 Allegro", 283},
    {"160 Allegro", 284},
    {"168 Allegro/Presto", 285},
    {"176 Presto", 286},
    {"184 Presto", 287},
    {"192 Presto", 288},
    {"200 Presto/Prestissimo", 289},
    {"208 Prestissimo", 290},
    {"A4 TONE (440 Hz)", 291},
};

void MetronomeDialogTest::listHoldsTheFortyEntriesInTableOrder() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    // The counts are compared first: a surplus entry at the end of the list would go unnoticed by
    // the loop, which stops with the expected rows.
    QCOMPARE(dialog.TempoList()->count(), int(std::size(kExpectedList)));
    int row = 0;
    for (const auto& expected : kExpectedList) {
        QCOMPARE(dialog.TempoList()->itemText(row++), QString::fromUtf8(expected.text));
        QCOMPARE(metronome::LookupTempo(expected.text), std::optional<int>(expected.wave));
    }
    // The lookup wants the exact text: another case, a trailing space or an empty string finds
    // nothing. ShowTempo() is looser, taking prefixes in either case.
    QCOMPARE(metronome::LookupTempo("100 andante"), std::nullopt);
    QCOMPARE(metronome::LookupTempo("100 Andante "), std::nullopt);
    QCOMPARE(metronome::LookupTempo(""), std::nullopt);
}

// Goes through the data table as an int, so the type needs no registration with Qt; stateTable
// casts it back.
enum class Event { Click, Enter, Return, ListChangeByMouse, ListArrowDown };

// One row per state and event: the state before, the event, the requests it alone causes, then the
// state and tempo after it. Column names must match the QFETCH names.
void MetronomeDialogTest::stateTable_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("event");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<bool>("onAfter");
    QTest::addColumn<QString>("tempoAfter");

    const auto row = [](const char* name, bool on, Event e, Requests r, bool after,
                        const char* tempo) {
        // Values are streamed in column order and must have exactly the column's type, hence the
        // cast to int and the explicit QString.
        QTest::newRow(name) << on << static_cast<int>(e) << r << after << QString(tempo);
    };
    // Starting sends "stop" before "play", so two loops can never overlap; switching off sends the
    // "stop" alone.
    row("off, click", false, Event::Click, {"stop", "play 273"}, true, "100 Andante");
    row("on, click", true, Event::Click, {"stop"}, false, "100 Andante");
    row("off, Enter", false, Event::Enter, {"stop", "play 273"}, true, "100 Andante");
    row("on, Enter", true, Event::Enter, {"stop"}, false, "100 Andante");
    row("off, Return", false, Event::Return, {"stop", "play 273"}, true, "100 Andante");
    // A list change sends "stop" in either state, but only a running metronome goes on to play the
    // new entry: row 39 gives 252 + 39 = 291.
    row("off, list change", false, Event::ListChangeByMouse, {"stop"}, false, "A4 TONE (440 Hz)");
    row("on, list change", true, Event::ListChangeByMouse, {"stop", "play 291"}, true,
        "A4 TONE (440 Hz)");
    // One row down from 21 is 22, "104 Andante", resource 274.
    row("off, arrow down", false, Event::ListArrowDown, {"stop"}, false, "104 Andante");
    row("on, arrow down", true, Event::ListArrowDown, {"stop", "play 274"}, true, "104 Andante");
}

void MetronomeDialogTest::stateTable() {
    QFETCH(bool, on);
    QFETCH(int, event);
    QFETCH(Requests, requests);
    QFETCH(bool, onAfter);
    QFETCH(QString, tempoAfter);

    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (on) {
        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        QVERIFY(dialog.playing);
        // Drops the "stop" and "play 273" of the setup click, so that the comparison below sees
        // only what the event itself caused.
        player.requests.clear();
    }

    switch (static_cast<Event>(event)) {
        case Event::Click:
            QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
            break;
        case Event::Enter:
            // Key_Enter with the keypad modifier is the Enter of the numeric keypad; Key_Return,
            // used in the next case, is the one on the main keyboard.
            PressOnMain(dialog, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Event::Return:
            // With the focus on the list, Enter still presses the default button.
            dialog.TempoList()->setFocus();
            QTest::keyClick(dialog.TempoList(), Qt::Key_Return);
            break;
        case Event::ListChangeByMouse:
            // What choosing an entry in the open list does to the control.
            dialog.TempoList()->setCurrentIndex(39);
            break;
        case Event::ListArrowDown:
            dialog.TempoList()->setFocus();
            QTest::keyClick(dialog.TempoList(), Qt::Key_Down);
            break;
    }

    // Compares the whole sequence, so a repeated, surplus or misplaced request fails as well as a
    // lacking one.
    QCOMPARE(player.requests, requests);
    QCOMPARE(dialog.playing, onAfter);
    QCOMPARE(dialog.tempoText, tempoAfter);
    QVERIFY2(dialog.isVisible(), "the dialog never closes by On/Off or Enter");
    QCOMPARE(dialog.OnOffButton()->text(), QStringLiteral("On/Off"));
}

// Each of the two changes sends "stop" and starts nothing. The first click then sends "stop",
// "play 257" (252 + row 5), the second "stop", and the third starts row 5 again: seven requests in
// all.
void MetronomeDialogTest::aChangeWhileOffPlaysTheNewEntryNextTime() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.TempoList()->setCurrentIndex(4);  // "48 Largo"
    dialog.TempoList()->setCurrentIndex(5);  // "50 Largo"
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QCOMPARE(player.requests,
             (Requests{"stop", "stop", "stop", "play 257", "stop", "stop", "play 257"}));
}

// Sets tempoText directly, past the list, to a text whose lower-case "a" makes the lookup fail.
// The first click still turns `playing` on but sends only "stop"; the second sends the other
// "stop". So `playing` tells the button's state, not whether anything sounds.
void MetronomeDialogTest::aTextOutsideTheTableStartsNothing() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.tempoText = QStringLiteral("100 andante");
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QVERIFY(dialog.playing);
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QVERIFY(!dialog.playing);
    QCOMPARE(player.requests, (Requests{"stop", "stop"}));
}

void MetronomeDialogTest::showTempoSelectsTheFirstEntryBeginningWithIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("whole text") << "60 Largo/Larghetto" << 10;
    // Rows 0 to 20 begin with the digits 4 to 9, so "100 Andante" in row 21 is the first to begin
    // with "1".
    QTest::newRow("prefix, first match") << "1" << 21;
    QTest::newRow("ignoring case") << "a4 tone" << 39;
    // The 0 expected here is the row the test selects before it calls ShowTempo().
    QTest::newRow("no match keeps the selection") << "300" << 0;
}

void MetronomeDialogTest::showTempoSelectsTheFirstEntryBeginningWithIt() {
    QFETCH(QString, text);
    QFETCH(int, index);
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    // Leaves the starting row 21, so that the row expecting 21 shows a real move. The change
    // itself sends a request, which is why the record is cleared next; the text is set last, so
    // the change cannot overwrite it.
    dialog.TempoList()->setCurrentIndex(0);
    player.requests.clear();
    dialog.tempoText = text;
    dialog.ShowTempo();
    QCOMPARE(dialog.TempoList()->currentIndex(), index);
    QVERIFY2(player.requests.empty(), "writing the list is no selection change");
}

// Both ways out are tried on a fresh dialog with the metronome running.
void MetronomeDialogTest::escAndTheCloseBoxEndTheDialog() {
    for (bool esc : {true, false}) {
        RecordingSoundPlayer player;
        MetronomeDialog dialog(player);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        if (esc) {
            // The button has no use for Esc, so the key passes on to its parent, the dialog, and
            // QDialog rejects on it.
            QTest::keyClick(dialog.OnOffButton(), Qt::Key_Escape);
        } else {
            dialog.close();
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

// The moc output is included below because the Q_OBJECT class is defined in a .cpp; without it the
// meta-object would be undefined at link time.
SUITE_QTEST_MAIN(MetronomeDialogTest)
#include "MetronomeDialogTest.moc"
