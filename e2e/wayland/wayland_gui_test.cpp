// SPDX-License-Identifier: GPL-3.0-or-later
// The three programs as native Wayland clients of a private headless weston (run_weston.py
// starts it). The compositor has no input device, so the windows are driven through their own
// window's event path, as the compositor's events would come; what they show is checked on
// screenshots that the compositor takes of its output.
//
// Environment (set by run_weston.py): E2E_OUT (screenshots), E2E_RATIO (the device pixel
// ratio the run asks for), E2E_BACKGROUND (the desktop's colour), optionally E2E_DOCS (where
// to save the pictures for the docs) and E2E_X11_DISPLAY (an X display beside the
// compositor, as a desktop session has one).

// Mouse events through the QWindow, as the compositor's would come, not through
// QCursor::setPos, which Wayland does not allow a client.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>

#include "DialogUnits.h"
#include "MetronomeDialog.h"
#include "DeviceSoundPlayer.h"
#include "SoundPlayer.h"
#include "StaffArt.h"
#include "ChordTrainerWindow.h"
#include "IntervalTrainerWindow.h"

// Runs a checking helper and leaves the test function when it failed.
#define CHECKED(call)                                    \
    do {                                                 \
        call;                                            \
        if (QTest::currentTestFailed()) return;          \
    } while (false)

#include "CompositorView.h"

namespace {

using namespace wayland_test;

QStringList messages;  // what Qt logged during the current test

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg) return;
    messages << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), text);
    std::fprintf(stderr, "%s\n", qPrintable(messages.last()));
}

class SilentPlayer : public metronome::SoundPlayer {
  public:
    void Play(int, const metronome::Bar&) override {}
    void Stop() override {}
};

class WaylandRun : public QObject, private CompositorView {
    Q_OBJECT

  private slots:
    void initTestCase() {
        qInstallMessageHandler(Collect);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        out_ = qEnvironmentVariable("E2E_OUT");
        QVERIFY(!out_.isEmpty());
        ratio_ = qEnvironmentVariable("E2E_RATIO", QStringLiteral("1")).toDouble();
        label_ = QString::number(ratio_) + QStringLiteral("x");
        background_ = QColor(qEnvironmentVariable("E2E_BACKGROUND")).rgb();
        // The text cursor would blink between the window's drawing and the screenshot.
        QApplication::setCursorFlashTime(0);
        // The desktop is up once the compositor shows its bare background.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(!(shot = Screenshot()).isNull() && FrameOf(shot).isEmpty(), 15000);
    }

    void init() { messages.clear(); }

    void cleanup() {
        // A refused request or a protocol error shows as a message of the Wayland plugin.
        QStringList wayland;
        for (const QString& m : messages)
            if (m.contains(QStringLiteral("wayland"), Qt::CaseInsensitive) ||
                m.contains(QStringLiteral("wl_")))
                wayland << m;
        QVERIFY2(wayland.isEmpty(), qPrintable(wayland.join('\n')));
    }

    void triadora() {
        notation::SpriteSet sprites;
        notation::SetDrawSettings({&sprites.Store(true), true});
        triadora::ChordTrainerWindow form(1);
        OnScreen start;
        CHECKED(start = Opened(form, QSize(711, 561), QStringLiteral("triadora-start")));
        CHECKED(StaffLines(start, form.bassStaff, 195));
        CHECKED(StaffLines(start, form.trebleStaff, 195));

        CHECKED(CursorFollows(form, form.bassStaff, 155, start.shot, QStringLiteral("triadora-cursor")));
        QCOMPARE(form.cursorNote.Diatonic(), 32 - (108 - TopLineY) / 7);
        // Onto the form's bare surface: the arrow is back.
        QTest::mouseMove(&form, QPoint(620, 300));
        QCOMPARE(form.windowHandle()->cursor().shape(), Qt::ArrowCursor);

        // A click adds the cursor note to the chord, drawn in the chord column; another
        // button on the same place takes it away. The row is far from the given note.
        const int given = form.task.Chord.NoteAt(0).Diatonic();
        const int y = BassRow(given > 28 ? given - 5 : given + 5);
        QTest::mouseMove(form.bassStaff, QPoint(160, y));
        OnScreen before;
        CHECKED(before = ShowsAsDrawn(form, QStringLiteral("triadora-before-click"),
                                      QStringLiteral("after a move")));
        QTest::mouseClick(form.bassStaff, Qt::LeftButton, {}, QPoint(160, y));
        QCOMPARE(form.task.Chord.Count(), 2);
        const QRect chordHead(104, HeadTop(y) + 2, 24, 10);
        CHECKED(ShowUntil(form, QStringLiteral("triadora-added"), [&](const OnScreen& o) {
            const QRect head = NewDark(before.shot, o.shot, o.Map(form.bassStaff, chordHead));
            return head.width() >= 15 * ratio_ && head.height() >= 8 * ratio_;
        }, QStringLiteral("a click added no head to the chord column")));
        QTest::mouseClick(form.bassStaff, Qt::RightButton, {}, QPoint(160, y));
        QCOMPARE(form.task.Chord.Count(), 1);

        // "+" reaches the memo, which holds the window's focus.
        QTest::keyClick(form.windowHandle(), '+');
        QCOMPARE(form.cursorNote.Accidental(), 1);
        QTest::keyClick(form.windowHandle(), '-');
        QCOMPARE(form.cursorNote.Accidental(), 0);

        // For the docs: the triad on the given note and the cursor note beside it.
        for (int d : {given + 2, given + 4}) {
            QTest::mouseMove(form.bassStaff, QPoint(104, BassRow(d)));
            QTest::mouseClick(form.bassStaff, Qt::LeftButton, {}, QPoint(104, BassRow(d)));
        }
        QCOMPARE(form.task.Chord.Count(), 3);
        QTest::mouseMove(form.bassStaff, QPoint(140, BassRow(given - 3)));
        OnScreen chord;
        CHECKED(chord = ShowsAsDrawn(form, QStringLiteral("triadora-chord"),
                                     QStringLiteral("with a chord")));
        SaveForDocs(chord, QStringLiteral("triadora"));
    }

    void stupelka() {
        stupelka::IntervalTrainerWindow form(1);
        OnScreen start;
        CHECKED(start = Opened(form, QSize(427, 367), QStringLiteral("stupelka-start")));
        CHECKED(StaffLines(start, form.bassStaff, 195));
        CHECKED(StaffLines(start, form.trebleStaff, 195));

        CHECKED(CursorFollows(form, form.bassStaff, 150, start.shot, QStringLiteral("stupelka-cursor")));
        QCOMPARE(form.cursorNote.Diatonic(), 32 - (108 - TopLineY) / 7);
        QTest::mouseMove(&form, QPoint(213, 100));  // the gap between the staves
        QCOMPARE(form.windowHandle()->cursor().shape(), Qt::ArrowCursor);

        // A click submits the cursor note: the memo answers it, or a new task comes.
        QTest::mouseMove(form.bassStaff, QPoint(150, 90));
        const QString memo = form.taskMemo->toPlainText();
        const int given = form.task.GivenNote.Diatonic();
        QTest::mouseClick(form.bassStaff, Qt::RightButton, {}, QPoint(150, 90));
        QVERIFY(form.taskMemo->toPlainText() != memo || form.task.GivenNote.Diatonic() != given);
        OnScreen answered;
        CHECKED(answered = ShowsAsDrawn(form, QStringLiteral("stupelka-answered"),
                                        QStringLiteral("after an answer")));
        SaveForDocs(answered, QStringLiteral("stupelka"));
    }

    void metronome() {
        // SDL's disk driver writes what the device receives.
        const QString audio = QDir(out_).filePath(QStringLiteral("metronome-%1.raw").arg(label_));
        QFile::remove(audio);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(audio));
        metronome::DeviceSoundPlayer player;
        metronome::MetronomeDialog dialog(player);
        const metronome::DialogUnits du(dialog.font());
        OnScreen start;
        // Two rows of controls as tall as the lists: the tempo's, then the bar's.
        const int row = dialog.TempoList()->height();
        const QSize size(du.X(141), du.Y(7) + row + du.Y(5) + row + du.Y(7));
        CHECKED(start = Opened(dialog, size, QStringLiteral("metronome")));
        SaveForDocs(start, QStringLiteral("metronome"));

        // The loudest float sample from a byte offset on.
        const auto loudest = [&](qint64 from) {
            QFile file(audio);
            if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return 0.0F;
            const QByteArray data = file.readAll();
            float peak = 0;
            for (qsizetype i = 0; i + 4 <= data.size(); i += 4) {
                float s = 0;
                std::memcpy(&s, data.constData() + i, 4);
                peak = std::max(peak, std::abs(s));
            }
            return peak;
        };
        QCOMPARE(loudest(0), 0.0F);

        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        QVERIFY(dialog.playing);
        QTRY_VERIFY_WITH_TIMEOUT(loudest(0) > 0.25F, 10000);

        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        QVERIFY(!dialog.playing);
        QTest::qWait(300);  // the stop reaches the device at its next buffer
        const qint64 mark = QFileInfo(audio).size();
        QTest::qWait(1000);
        QCOMPARE(loudest(mark), 0.0F);
    }

    // The built programs, started as a Wayland session starts them: no platform named,
    // XDG_SESSION_TYPE=wayland and, when the run has one, an X display as well. Qt has to
    // pick its Wayland plugin: the window appears on the compositor, at its size.
    void shippedProgram_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QSize>("client");
        SilentPlayer silent;
        const metronome::MetronomeDialog dialog(silent);
        QTest::newRow("triadora") << QStringLiteral(TRIADORA_PROGRAM) << QSize(711, 561);
        QTest::newRow("stupelka") << QStringLiteral(STUPELKA_PROGRAM) << QSize(427, 367);
        QTest::newRow("metronome") << QStringLiteral(METRONOME_PROGRAM) << dialog.size();
    }

    void shippedProgram() {
        QFETCH(QString, program);
        QFETCH(QSize, client);
        // The decoration Qt draws around a window of this process is the program's too. The
        // sample's size tells it from the program's window.
        QMargins margins;
        {
            QWidget sample;
            sample.setFixedSize(160, 100);
            sample.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sample));
            margins = sample.windowHandle()->frameMargins();
        }
        QTRY_VERIFY_WITH_TIMEOUT(FrameOf(Screenshot()).isEmpty(), 10000);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        if (qEnvironmentVariableIsSet("E2E_X11_DISPLAY"))
            env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("E2E_X11_DISPLAY"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        const auto stop = qScopeGuard([&] {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        });

        const QSizeF expected = QSizeF(client.grownBy(margins)) * ratio_;
        const auto fits = [&](QRect frame) {
            return std::abs(frame.width() - expected.width()) <= 1 &&
                   std::abs(frame.height() - expected.height()) <= 1;
        };
        QElapsedTimer clock;
        clock.start();
        QImage shot;
        QRect frame;
        while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
            shot = Screenshot();
            frame = FrameOf(shot);
            if (fits(frame)) break;
            QTest::qWait(100);
        }
        if (!shot.isNull()) Keep(frame.isEmpty() ? shot : shot.copy(frame), QFileInfo(program).fileName());
        QVERIFY2(fits(frame), qPrintable(QStringLiteral("%1 showed %2x%3 output pixels on the "
                                                        "compositor, expected %4x%5; its output:\n%6")
                                             .arg(program)
                                             .arg(frame.width())
                                             .arg(frame.height())
                                             .arg(expected.width())
                                             .arg(expected.height())
                                             .arg(QString::fromLocal8Bit(process.readAll()))));
    }
};

}  // namespace

QTEST_MAIN(WaylandRun)
#include "wayland_gui_test.moc"
