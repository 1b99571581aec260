// SPDX-License-Identifier: GPL-3.0-or-later
// Random use of the dialog from a logged seed: On/Off by click, Enter and space, list changes
// by arrow keys, Home and End, meter and subdivision changes, taps by T, with the sound
// rules checked after every step.
// MONKEY_SEED replays a run; MONKEY_STEPS sets its length.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <random>

#include "MonkeyRun.h"

#include "MetronomeDialog.h"
#include "RecordingSoundPlayer.h"
#include "TestEnvironment.h"

class MonkeyTest : public QObject {
    Q_OBJECT

private slots:
    void randomUseKeepsTheRules() {
        const auto [seed, steps] = suite::MonkeyRun::FromEnvironment("metronome");

        RecordingSoundPlayer player;
        metronome::MetronomeDialog dialog(player);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        const Qt::Key listKeys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End,
                                    Qt::Key_PageDown, Qt::Key_PageUp};

        for (int step = 0; step < steps; ++step) {
            switch (pick(7)) {
                case 0:
                    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
                    break;
                case 1:
                    dialog.OnOffButton()->setFocus();
                    QTest::keyClick(dialog.OnOffButton(), pick(2) ? Qt::Key_Return : Qt::Key_Space);
                    break;
                case 2:
                    // Enter on the list presses the default button, and must not close.
                    dialog.TempoList()->setFocus();
                    QTest::keyClick(dialog.TempoList(), Qt::Key_Return);
                    break;
                case 3: {
                    QComboBox* list = pick(2) ? dialog.MeterList() : dialog.SubdivisionList();
                    list->setFocus();
                    QTest::keyClick(list, listKeys[pick(6)]);
                    break;
                }
                case 4:
                    QTest::keyClick(dialog.focusWidget(), Qt::Key_T);
                    break;
                default:
                    dialog.TempoList()->setFocus();
                    QTest::keyClick(dialog.TempoList(), listKeys[pick(6)]);
                    break;
            }
            const QByteArray where = QString("seed %1, step %2").arg(seed).arg(step).toUtf8();
            QVERIFY2(dialog.isVisible(), where);
            // At most one loop: every start comes right after a stop.
            const auto& r = player.requests;
            for (std::size_t i = 1; i < r.size(); ++i)
                if (r[i].rfind("play", 0) == 0) QVERIFY2(r[i - 1] == "stop", where);
            // What sounds is what the dialog says: the selected entry's loop, or nothing.
            // (the tone in no bar)
            const int index = dialog.TempoList()->currentIndex();
            const metronome::Bar bar{dialog.MeterList()->currentIndex(),
                                     dialog.SubdivisionList()->currentIndex() + 1};
            RecordingSoundPlayer expectedPlayer;
            expectedPlayer.Play(252 + index, index == 39 ? metronome::Bar{} : bar);
            const std::string expected = dialog.playing ? expectedPlayer.requests.back() : "stop";
            if (!r.empty() || dialog.playing) QVERIFY2(!r.empty() && r.back() == expected, where);
            QVERIFY2(dialog.tempoText == dialog.TempoList()->currentText() || r.empty(), where);
        }
        const auto plays = std::count_if(player.requests.begin(), player.requests.end(),
                                         [](const std::string& q) { return q.rfind("play", 0) == 0; });
        qInfo("%lld start requests, %zu requests in all", static_cast<long long>(plays),
              player.requests.size());
        QVERIFY(steps < 100 || plays > 0);
    }
};

SUITE_QTEST_MAIN(MonkeyTest)
#include "MonkeyTest.moc"
