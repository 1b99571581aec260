// SPDX-License-Identifier: GPL-3.0-or-later
// The bar's controls beside the tempo list: meter, subdivisions, "Tap" and T, the beat lamp;
// and that the list and "On/Off" stay as they were.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "BeatLamp.h"
#include "DialogUnits.h"
#include "MetronomeDialog.h"
#include "RecordingSoundPlayer.h"

using metronome::MetronomeDialog;
using Requests = std::vector<std::string>;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(Requests)

namespace {

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Notes when the lamp is painted lit.
class LitWatch : public QObject {
  public:
    explicit LitWatch(metronome::BeatLamp* lamp) : lamp_(lamp) { lamp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == lamp_ && event->type() == QEvent::Paint &&
            lamp_->Shown() != metronome::BeatLamp::Light::Off)
            lit.push_back(std::chrono::steady_clock::now());
        return false;
    }
    std::vector<std::chrono::steady_clock::time_point> lit;

  private:
    metronome::BeatLamp* lamp_;
};

}  // namespace

class BarControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void newControlsFollowTheTempoRowWithTodaysDefaults();
    void changes_data();
    void changes();
    void theKeyTTapsFromAnyControl();
    void theLampLightsOnEachHeardBeatBrighterOnTheDownbeat();
    void theLampWaitsForABeatTheStreamNowTellsLater();
    void theLampIsDrawnAtItsSizeAfterAResize();
};

void BarControlsTest::newControlsFollowTheTempoRowWithTodaysDefaults() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QCOMPARE(Items(dialog.MeterList()),
             QStringList({QStringLiteral("—"), "2/4", "3/4", "4/4", "5/4", "6/8", "9/8", "12/8"}));
    QCOMPARE(Items(dialog.SubdivisionList()), QStringList({QStringLiteral("—"), "2", "3", "4"}));
    QCOMPARE(dialog.MeterList()->currentIndex(), 0);
    QCOMPARE(dialog.SubdivisionList()->currentIndex(), 0);
    QCOMPARE(dialog.TapButton()->text(), QStringLiteral("Tap"));
    QVERIFY(!dialog.MeterList()->isEditable() && !dialog.SubdivisionList()->isEditable());
    QVERIFY2(!dialog.TapButton()->autoDefault(), "Enter stays with On/Off");
    QCOMPARE(dialog.Lamp()->Shown(), metronome::BeatLamp::Light::Off);

    // The list and "On/Off" where they always were; the new row below them, inside.
    const metronome::DialogUnits du(dialog.font());
    const QRect tempo = dialog.TempoList()->geometry();
    const QRect onOff = dialog.OnOffButton()->geometry();
    QCOMPARE(QRect(tempo.topLeft(), QSize(tempo.width(), 0)), QRect(du.X(7), du.Y(7), du.X(88), 0));
    QCOMPARE(QRect(onOff.topLeft(), QSize(onOff.width(), 0)),
             QRect(du.X(102), du.Y(7), du.X(32), 0));
    QCOMPARE(dialog.width(), du.X(141));
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.MeterList(), dialog.SubdivisionList(),
                                                      dialog.Lamp(), dialog.TapButton()}) {
        QVERIFY2(dialog.rect().contains(w->geometry()), w->metaObject()->className());
        QVERIFY(w->geometry().top() > tempo.bottom());
    }
    QVERIFY(dialog.MeterList()->geometry().right() < dialog.SubdivisionList()->x());
    QVERIFY(dialog.SubdivisionList()->geometry().right() < dialog.Lamp()->x());
    QVERIFY(dialog.Lamp()->geometry().right() < dialog.TapButton()->x());

    // Tab order: "On/Off", the tempo list, the meter list, the subdivisions, "Tap", around.
    QCOMPARE(QApplication::focusWidget(), dialog.OnOffButton());
    const QWidget* order[] = {dialog.TempoList(), dialog.MeterList(), dialog.SubdivisionList(),
                              dialog.TapButton(), dialog.OnOffButton()};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QVERIFY(player.requests.empty());
}

enum class Change { Meter34, Subdivisions3, Meter68Then4, ToneThenMeter, FourTaps, TapsAfterPause };

void BarControlsTest::changes_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("change");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<Requests>("afterOffOn");

    const auto row = [](const char* name, bool on, Change c, Requests r, Requests next) {
        QTest::newRow(name) << on << static_cast<int>(c) << r << next;
    };
    row("off, meter", false, Change::Meter34, {"stop"}, {"stop", "play 273 3/4 x1"});
    row("on, meter: the new bar at once", true, Change::Meter34, {"stop", "play 273 3/4 x1"},
        {"stop", "stop", "play 273 3/4 x1"});
    // Stepping through the closed list by keys restarts the bar at every step, as the tempo's.
    row("on, subdivisions", true, Change::Subdivisions3,
        {"stop", "play 273 — x4", "stop", "play 273 — x3"}, {"stop", "stop", "play 273 — x3"});
    row("on, both", true, Change::Meter68Then4,
        {"stop", "play 273 6/8 x1", "stop", "play 273 6/8 x4"},
        {"stop", "stop", "play 273 6/8 x4"});
    // The tone takes no bar, and a change of bar does not touch it.
    row("on, tone then meter", true, Change::ToneThenMeter, {"stop", "play 291"},
        {"stop", "stop", "play 291"});
    // 500 ms apart: 120 (entry 26), heard at once in the bar chosen.
    row("on, taps", true, Change::FourTaps, {"stop", "play 278"}, {"stop", "stop", "play 278"});
    row("off, taps", false, Change::FourTaps, {"stop"}, {"stop", "play 278"});
    // A tap 2.5 s after the last starts over: the next one alone chooses, at 750 ms: 80.
    row("on, taps after a pause", true, Change::TapsAfterPause, {"stop", "play 268"},
        {"stop", "stop", "play 268"});
}

void BarControlsTest::changes() {
    QFETCH(bool, on);
    QFETCH(int, change);
    QFETCH(Requests, requests);
    QFETCH(Requests, afterOffOn);

    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (on) QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    player.requests.clear();

    const auto t0 = metronome::TapTempo::Clock::now();
    switch (static_cast<Change>(change)) {
        case Change::Meter34:
            dialog.MeterList()->setCurrentIndex(2);
            break;
        case Change::Subdivisions3:
            dialog.SubdivisionList()->setFocus();
            QTest::keyClick(dialog.SubdivisionList(), Qt::Key_End);
            QTest::keyClick(dialog.SubdivisionList(), Qt::Key_Up);
            break;
        case Change::Meter68Then4:
            dialog.MeterList()->setCurrentIndex(5);
            dialog.SubdivisionList()->setCurrentIndex(3);
            break;
        case Change::ToneThenMeter:
            dialog.TempoList()->setCurrentIndex(39);
            dialog.MeterList()->setCurrentIndex(3);
            dialog.SubdivisionList()->setCurrentIndex(1);
            break;
        case Change::FourTaps:
            for (int i = 0; i < 4; ++i) dialog.TapAt(t0 + milliseconds(500 * i));
            break;
        case Change::TapsAfterPause:
            dialog.TapAt(t0);
            dialog.TapAt(t0 + milliseconds(2500));
            dialog.TapAt(t0 + milliseconds(3250));
            break;
    }
    QCOMPARE(player.requests, requests);
    QCOMPARE(dialog.playing, on);

    player.requests.clear();
    if (on) QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QCOMPARE(player.requests, afterOffOn);
}

void BarControlsTest::theKeyTTapsFromAnyControl() {
    RecordingSoundPlayer player;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    int taps = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.OnOffButton(), dialog.TempoList(),
                                                      dialog.MeterList(), dialog.SubdivisionList(),
                                                      dialog.TapButton()}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_T);
        QCOMPARE(dialog.Taps().Count(), ++taps);
        // The same key on a Russian layout.
        const auto ie = static_cast<Qt::Key>(0x0415);
        QTest::sendKeyEvent(QTest::Press, w, ie, QString(QChar(0x0415)), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, ie, QString(QChar(0x0415)), Qt::NoModifier);
        QCOMPARE(dialog.Taps().Count(), ++taps);
    }
    QTest::mouseClick(dialog.TapButton(), Qt::LeftButton);
    QCOMPARE(dialog.Taps().Count(), ++taps);
    QTest::keyClick(dialog.TapButton(), Qt::Key_Space);
    QCOMPARE(dialog.Taps().Count(), ++taps);
    QVERIFY2(!dialog.playing, "neither T nor Tap switches the sound on");
    QCOMPARE(dialog.MeterList()->currentIndex(), 0);
}

void BarControlsTest::theLampLightsOnEachHeardBeatBrighterOnTheDownbeat() {
    using Light = metronome::BeatLamp::Light;
    RecordingSoundPlayer player;
    player.beatPeriod = milliseconds(300);
    player.beatsPerBar = 3;
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.MeterList()->setCurrentIndex(2);

    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Lamp()->Shown() == Light::Downbeat, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Lamp()->Shown() == Light::Off, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Lamp()->Shown() == Light::Beat, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Lamp()->Shown() == Light::Downbeat, 10000);

    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QCOMPARE(dialog.Lamp()->Shown(), Light::Off);
    // The tone has no beat to show.
    dialog.TempoList()->setCurrentIndex(39);
    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QCOMPARE(dialog.Lamp()->Shown(), Light::Off);
}

// The dialog sets its timer for a beat well ahead; the stream's timing then moves the beats
// 40 ms later. The lamp must light on the beat as now told, not between beats at the old time.
void BarControlsTest::theLampWaitsForABeatTheStreamNowTellsLater() {
    RecordingSoundPlayer player;
    player.beatPeriod = milliseconds(1000);
    MetronomeDialog dialog(player);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    LitWatch watch(dialog.Lamp());

    QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.lit.empty(), 10000);
    player.playedAt += milliseconds(40);
    const std::size_t shifted = watch.lit.size();
    QTRY_VERIFY_WITH_TIMEOUT(watch.lit.size() > shifted, 10000);

    // The latest beat at that lighting, as the player tells now, is a new one: not the one lit
    // before (now 40 ms later), which a stale timer would light again between beats.
    const auto at = watch.lit[shifted] + milliseconds(1);
    const auto beat =
        player.playedAt + (at - player.playedAt) / player.beatPeriod * player.beatPeriod;
    QVERIFY2(beat > watch.lit[shifted - 1] + milliseconds(metronome::BeatLamp::kLitMs / 2),
             "lit between beats");
}

// Each look is drawn once and kept; a lamp made larger is drawn again at its new size.
void BarControlsTest::theLampIsDrawnAtItsSizeAfterAResize() {
    const QColor dark(70, 60, 30);
    const QColor beat(230, 170, 0);
    metronome::BeatLamp lamp;
    lamp.resize(16, 16);
    const auto pixel = [&](int x, int y) {
        const QImage image = lamp.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    };
    lamp.Flash(false);
    QCOMPARE(pixel(8, 8), beat);
    lamp.resize(40, 40);
    QCOMPARE(pixel(20, 20), beat);
    QCOMPARE(pixel(34, 20), beat);  // inside the new circle, outside the old
    lamp.Darken();
    QCOMPARE(pixel(34, 20), dark);
}

QTEST_MAIN(BarControlsTest)
#include "BarControlsTest.moc"
