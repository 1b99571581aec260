// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's menu, the About dialog and the F1 help: each opens over the program's
// windows, shows what it should and leaves the sound alone.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "AboutDialog.h"
#include "MetronomeApp.h"
#include "MetronomeDialog.h"
#include "ProgramInfo.h"
#include "RecordingSoundPlayer.h"
#include "TestEnvironment.h"

using metronome::MetronomeDialog;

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

}  // namespace

class MetronomeMenusTest : public QObject {
    Q_OBJECT

  private slots:
    void aboutDialogOpensFromTheMenuAndLeavesTheSoundAlone();
    void contextMenuOpensFromAnyControlByMouseAndKey();
    void f1ShowsTheNoteFromAnyWindowOfTheProgram();
};

void MetronomeMenusTest::aboutDialogOpensFromTheMenuAndLeavesTheSoundAlone() {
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
void MetronomeMenusTest::contextMenuOpensFromAnyControlByMouseAndKey() {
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
        for (const QKeyCombination keys :
             {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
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

void MetronomeMenusTest::f1ShowsTheNoteFromAnyWindowOfTheProgram() {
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

SUITE_QTEST_MAIN(MetronomeMenusTest)
#include "MetronomeMenusTest.moc"
