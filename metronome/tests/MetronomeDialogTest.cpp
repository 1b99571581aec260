// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "AboutDialog.h"
#include "MetronomeApp.h"
#include "MetronomeDialog.h"
#include "ProgramInfo.h"
#include "RecordingSoundPlayer.h"
#include "TempoTable.h"

using metronome::MetronomeDialog;
using Requests = std::vector<std::string>;

Q_DECLARE_METATYPE(Requests)

namespace {

const QString kCaption = QStringLiteral("Metronome " METRONOME_VERSION);

// Runs `check` on the window that `find` names once `open` has brought it up, and closes it
// if `check` left it open; false when `find` named none.
bool WithOpened(QWidget* (*find)(), const std::function<void()>& open,
                const std::function<void(QWidget*)>& check) {
    bool ran = false;
    QObject scope;  // cancels the check if nothing ever opens
    QTimer::singleShot(0, &scope, [&] {
        QWidget* opened = find();
        if (opened == nullptr) return;
        ran = true;
        check(opened);
        if (opened->isVisible()) opened->close();
    });
    open();
    QApplication::processEvents();
    return ran;
}

void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& check) {
    QVERIFY2(WithOpened(&QApplication::activeModalWidget, open, check), "nothing modal opened");
}

bool WithMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& check) {
    return WithOpened(&QApplication::activePopupWidget, open, [&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        QVERIFY(menu != nullptr);
        check(menu);
    });
}

// A right click as the window system delivers it: the press, then (the press not taken) the
// context menu event at the same place, then the release.
void RightClick(QWidget* target, QPoint at) {
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &menu);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
}

void PressOnMain(MetronomeDialog& dialog, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

}  // namespace

class MetronomeDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void startsOffWithAndanteSelectedAndTheFocusOnOnOff();
    void listHoldsTheFortyEntriesInTableOrder();
    void stateTable_data();
    void stateTable();
    void aChangeWhileOffPlaysTheNewEntryNextTime();
    void aTextOutsideTheTableStartsNothing();
    void writingTheTextSelectsTheFirstEntryBeginningWithIt_data();
    void writingTheTextSelectsTheFirstEntryBeginningWithIt();
    void escAndTheCloseBoxEndTheDialog();
    void aboutDialogOpensFromTheMenuAndLeavesTheSoundAlone();
    void contextMenuOpensFromAnyControlByMouseAndKey();
    void f1ShowsTheNoteFromAnyWindowOfTheProgram();
};

void MetronomeDialogTest::startsOffWithAndanteSelectedAndTheFocusOnOnOff() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QCOMPARE(dialog.TempoList()->currentIndex(), 21);
    QCOMPARE(dialog.TempoList()->currentText(), QStringLiteral("100 Andante"));
    QCOMPARE(dialog.tempoText, QStringLiteral("100 Andante"));
    QVERIFY(!dialog.playing);
    QVERIFY(player.requests.empty());
    QCOMPARE(QApplication::focusWidget(), dialog.OnOffButton());
    QVERIFY(dialog.OnOffButton()->isDefault());
    QCOMPARE(dialog.OnOffButton()->text(), QStringLiteral("On/Off"));
    QVERIFY(!dialog.TempoList()->isEditable());

    QCOMPARE(dialog.windowTitle(), kCaption);
    for (int side : {16, 32, 48}) {
        QVERIFY2(dialog.windowIcon().availableSizes().contains(QSize(side, side)),
                 qPrintable(QString::number(side)));
    }
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // Both controls lie inside the dialog, side by side.
    const QRect inside = dialog.rect();
    QVERIFY(inside.contains(dialog.TempoList()->geometry()));
    QVERIFY(inside.contains(dialog.OnOffButton()->geometry()));
    QVERIFY(dialog.TempoList()->geometry().right() < dialog.OnOffButton()->geometry().left());
    const QPoint offCentre =
        dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
}

void MetronomeDialogTest::listHoldsTheFortyEntriesInTableOrder() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    QCOMPARE(dialog.TempoList()->count(), 40);
    for (int i = 0; i < 40; ++i) {
        const auto text = metronome::kTempoTexts[static_cast<std::size_t>(i)];
        QCOMPARE(dialog.TempoList()->itemText(i),
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        QCOMPARE(metronome::LookupTempo(text), std::optional<int>(252 + i));
    }
    QCOMPARE(metronome::LookupTempo("100 andante"), std::nullopt);
    QCOMPARE(metronome::LookupTempo("100 Andante "), std::nullopt);
    QCOMPARE(metronome::LookupTempo(""), std::nullopt);
}

enum class Event { Click, Enter, Return, ListChangeByMouse, ListArrowDown };

void MetronomeDialogTest::stateTable_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("event");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<bool>("onAfter");
    QTest::addColumn<QString>("tempoAfter");

    const auto row = [](const char* name, bool on, Event e, Requests r, bool after,
                        const char* tempo) {
        QTest::newRow(name) << on << static_cast<int>(e) << r << after << QString(tempo);
    };
    row("off, click", false, Event::Click, {"stop", "play 273"}, true, "100 Andante");
    row("on, click", true, Event::Click, {"stop"}, false, "100 Andante");
    row("off, Enter", false, Event::Enter, {"stop", "play 273"}, true, "100 Andante");
    row("on, Enter", true, Event::Enter, {"stop"}, false, "100 Andante");
    row("off, Return", false, Event::Return, {"stop", "play 273"}, true, "100 Andante");
    row("off, list change", false, Event::ListChangeByMouse, {"stop"}, false, "A4 TONE (440 Hz)");
    row("on, list change", true, Event::ListChangeByMouse, {"stop", "play 291"}, true,
        "A4 TONE (440 Hz)");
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
        player.requests.clear();
    }

    switch (static_cast<Event>(event)) {
        case Event::Click:
            QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
            break;
        case Event::Enter:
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

    QCOMPARE(player.requests, requests);
    QCOMPARE(dialog.playing, onAfter);
    QCOMPARE(dialog.tempoText, tempoAfter);
    QVERIFY2(dialog.isVisible(), "the dialog never closes by On/Off or Enter");
    QCOMPARE(dialog.OnOffButton()->text(), QStringLiteral("On/Off"));
}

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

void MetronomeDialogTest::writingTheTextSelectsTheFirstEntryBeginningWithIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("whole text") << "60 Largo/Larghetto" << 10;
    QTest::newRow("prefix, first match") << "1" << 21;
    QTest::newRow("ignoring case") << "a4 tone" << 39;
    QTest::newRow("no match keeps the selection") << "300" << 0;
}

void MetronomeDialogTest::writingTheTextSelectsTheFirstEntryBeginningWithIt() {
    QFETCH(QString, text);
    QFETCH(int, index);
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.TempoList()->setCurrentIndex(0);
    player.requests.clear();
    dialog.tempoText = text;
    dialog.ShowTempo();
    QCOMPARE(dialog.TempoList()->currentIndex(), index);
    QVERIFY2(player.requests.empty(), "writing the list is no selection change");
}

void MetronomeDialogTest::escAndTheCloseBoxEndTheDialog() {
    for (bool esc : {true, false}) {
        RecordingSoundPlayer player;
        MetronomeDialog dialog(player);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        if (esc) {
            QTest::keyClick(dialog.OnOffButton(), Qt::Key_Escape);
        } else {
            dialog.close();
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

void MetronomeDialogTest::aboutDialogOpensFromTheMenuAndLeavesTheSoundAlone() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    player.requests.clear();

    QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> menu = dialog.actions();
    QCOMPARE(menu.size(), 2);
    QVERIFY(menu[0]->isSeparator());
    QCOMPARE(menu[1]->text(), QStringLiteral("&About Metronome..."));

    // OK, Enter and Esc each end it; the main dialog is blocked meanwhile.
    for (int close : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        WithModal([&] { dialog.AboutAction()->trigger(); },
                  [&](QWidget* about) {
                      QVERIFY(qobject_cast<metronome::AboutDialog*>(about) != nullptr);
                      QCOMPARE(about->windowTitle(), QStringLiteral("About Metronome"));
                      QCOMPARE(about->parentWidget(), &dialog);
                      QStringList texts;
                      for (auto* label : about->findChildren<QLabel*>()) texts << label->text();
                      QVERIFY(texts.contains(kCaption));
                      QVERIFY(texts.contains(metronome::UserNote()));
                      QVERIFY(!dialog.isEnabled() || QApplication::activeModalWidget() == about);
                      auto* ok = about->findChild<QPushButton*>();
                      QCOMPARE(ok->text(), QStringLiteral("OK"));
                      if (close == 0) {
                          QTest::mouseClick(ok, Qt::LeftButton);
                      } else {
                          QTest::keyClick(about, static_cast<Qt::Key>(close));
                      }
                      QVERIFY(!about->isVisible());
                  });
    }
    QVERIFY(player.requests.empty());
    QVERIFY(dialog.playing);
}

// The menu with "About Metronome..." comes up over every part of the dialog, the tempo list
// too, and from the keyboard whatever has the focus; none of it reaches the sound.
void MetronomeDialogTest::contextMenuOpensFromAnyControlByMouseAndKey() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    player.requests.clear();
    const int tempo = dialog.TempoList()->currentIndex();
    const auto holdsAbout = [&](QMenu* menu) {
        QVERIFY(menu->actions().contains(dialog.AboutAction()));
    };

    QWidget* const controls[] = {dialog.TempoList(), dialog.OnOffButton(), &dialog};
    for (QWidget* target : controls) {
        const QString name = QString::fromLatin1(target->metaObject()->className());
        const QPoint inside = target == &dialog ? QPoint(2, 2) : target->rect().center();
        QVERIFY2(WithMenu([&] { RightClick(target, inside); }, holdsAbout),
                 qPrintable("right click on " + name));
        if (target == &dialog) continue;
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Menu),
                                           QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
            // Keys reach the active window; the offscreen platform leaves activation with
            // the closed menu.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            target->setFocus();
            const auto press = [&] {
                QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
            };
            QVERIFY2(WithMenu(press, holdsAbout),
                     qPrintable(QKeySequence(keys).toString() + " on " + name));
        }
    }
    QVERIFY(QApplication::activePopupWidget() == nullptr);  // the list's drop-down stayed shut
    QCOMPARE(dialog.TempoList()->currentIndex(), tempo);
    QVERIFY(player.requests.empty());
    QVERIFY(dialog.playing);
}

void MetronomeDialogTest::f1ShowsTheNoteFromAnyWindowOfTheProgram() {
    metronome::MetronomeApp app;
    QStringList seen;
    const auto expectNoteBox = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), kCaption);
        QCOMPARE(box->text(), metronome::UserNote());
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->parentWidget(), app.MainDialog());
        seen << QStringLiteral("box");
        box->accept();
    };
    QTimer::singleShot(0, [&] {
        MetronomeDialog* main = app.MainDialog();
        QVERIFY(main != nullptr);
        // Modifiers held: not the help key.
        QTest::keyClick(main->OnOffButton(), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(QApplication::activeModalWidget() == main);

        WithModal([&] { QTest::keyClick(main->OnOffButton(), Qt::Key_F1); }, expectNoteBox);
        WithModal([&] { main->AboutAction()->trigger(); },
                  [&](QWidget* about) {
                      seen << QStringLiteral("about");
                      WithModal([&] { QTest::keyClick(about, Qt::Key_F1); }, expectNoteBox);
                      QVERIFY(about->isVisible());
                  });
        main->reject();
    });
    app.Run();
    QCOMPARE(seen, (QStringList{"box", "about", "box"}));
    QCOMPARE(app.MainDialog(), nullptr);
}

QTEST_MAIN(MetronomeDialogTest)
#include "MetronomeDialogTest.moc"
