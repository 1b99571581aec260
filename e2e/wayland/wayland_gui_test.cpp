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
#include "SdlSoundPlayer.h"
#include "SoundPlayer.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "chord-trainer/Unit1.h"
#include "interval-trainer/Unit1.h"

// Runs a checking helper and leaves the test function when it failed.
#define CHECKED(call)                                    \
    do {                                                 \
        call;                                            \
        if (QTest::currentTestFailed()) return;          \
    } while (false)

namespace {

constexpr int TopLineY = 70;
constexpr int StaffH = 215;

QStringList messages;  // what Qt logged during the current test

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg) return;
    messages << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), text);
    std::fprintf(stderr, "%s\n", qPrintable(messages.last()));
}

// Top row of the cursor note's head for a pointer at row y of a staff picture.
int HeadTop(int y) {
    return TopLineY + 7 * static_cast<int>((y - TopLineY) / 7.0);
}

// The pointer row that puts the cursor note on diatonic index d of the bass staff.
int BassRow(int d) {
    return TopLineY + 7 * (32 - d) + 3;
}

bool IsDark(QRgb c) {
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The bounding box of the points in `area` that are dark in `after` but not in `before`.
QRect NewDark(const QImage& before, const QImage& after, QRect area) {
    QRect box;
    area &= after.rect() & before.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsDark(after.pixel(x, y)) && !IsDark(before.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

int Px(qreal v) {
    return static_cast<int>(std::lround(v));
}

// A window as the compositor shows it.
struct OnScreen {
    QImage shot;   // the whole output
    QRect frame;   // the window with its decoration, in output pixels
    QRect client;  // its client area
    qreal ratio = 1;

    bool Found() const { return !frame.isEmpty(); }
    // A rectangle of a widget, in its logical pixels, in output pixels.
    QRect Map(const QWidget* widget, QRect r) const {
        const QPoint at = widget->mapTo(widget->window(), r.topLeft());
        return QRect(QPoint(client.left() + Px(at.x() * ratio), client.top() + Px(at.y() * ratio)),
                     QPoint(client.left() + Px((at.x() + r.width()) * ratio) - 1,
                            client.top() + Px((at.y() + r.height()) * ratio) - 1));
    }
};

class SilentPlayer : public metronome::SoundPlayer {
  public:
    void Play(int) override {}
    void Stop() override {}
};

class WaylandRun : public QObject {
    Q_OBJECT

    QString out_;
    qreal ratio_ = 1;
    QString label_;  // "1x", "1.5x", ...
    QRgb background_ = 0;
    int kept_ = 0;

    // One screenshot through weston-screenshooter, which writes it into its working folder.
    static QImage Screenshot() {
        QTemporaryDir folder;
        QProcess shooter;
        shooter.setWorkingDirectory(folder.path());
        shooter.start(QStringLiteral(WESTON_SCREENSHOOTER), {});
        if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0) {
            qWarning("weston-screenshooter failed: %s",
                     shooter.readAllStandardError().constData());
            return {};
        }
        const QStringList files =
            QDir(folder.path()).entryList({QStringLiteral("wayland-screenshot*.png")});
        if (files.size() != 1) return {};
        return QImage(folder.filePath(files.first())).convertToFormat(QImage::Format_RGB32);
    }

    // Everything on the output that is not the bare desktop.
    QRect FrameOf(const QImage& shot) const {
        QRect box;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            int left = -1;
            int right = -1;
            for (int x = 0; x < shot.width(); ++x) {
                if ((row[x] & 0xFFFFFF) != (background_ & 0xFFFFFF)) {
                    if (left < 0) left = x;
                    right = x;
                }
            }
            if (left >= 0) box |= QRect(left, y, right - left + 1, 1);
        }
        return box;
    }

    // Where the window's client area lies: the frame less the decoration Qt draws around it.
    OnScreen Locate(const QImage& shot, const QWidget& window) const {
        OnScreen on;
        on.shot = shot;
        on.ratio = ratio_;
        on.frame = FrameOf(shot);
        const QMargins m = window.windowHandle()->frameMargins();
        on.client = QRect(on.frame.topLeft() + QPoint(Px(m.left() * ratio_), Px(m.top() * ratio_)),
                          QSize(Px(window.width() * ratio_), Px(window.height() * ratio_))) &
                    shot.rect();
        return on;
    }

    void Keep(const QImage& image, const QString& name) {
        image.save(QDir(out_).filePath(
            QStringLiteral("%1-%2-%3.png").arg(label_).arg(++kept_, 2, 10, QChar('0')).arg(name)));
    }

    // Screenshots until one shows the window as asked; the client draws and the compositor
    // repaints in their own time. Fails the test when none does within 15 s.
    OnScreen ShowUntil(QWidget& window, const QString& name,
                       const std::function<bool(const OnScreen&)>& done, const QString& what) {
        QElapsedTimer clock;
        clock.start();
        QImage shot;
        while (clock.elapsed() < 15000) {
            QTest::qWait(30);
            shot = Screenshot();
            if (shot.isNull()) continue;
            OnScreen on = Locate(shot, window);
            if (on.Found() && done(on)) {
                Keep(on.shot.copy(on.frame), name);
                return on;
            }
        }
        if (!shot.isNull()) Keep(shot, name + QStringLiteral("-failed"));
        Keep(window.grab().toImage(), name + QStringLiteral("-drawn"));
        QTest::qFail(qPrintable(QStringLiteral("%1 (screenshots in %2)").arg(what, out_)),
                     __FILE__, __LINE__);
        return {};
    }

    // How many client pixels differ from what the window drew itself: none when the
    // compositor shows it pixel for pixel, neither scaled nor filtered on its way.
    static long Differing(const OnScreen& on, QWidget& window) {
        const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = on.shot.copy(on.client);
        if (drawn.size() != shown.size()) return static_cast<long>(drawn.width()) * drawn.height();
        long differ = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = shown.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b)) > 12)
                    ++differ;
            }
        return differ;
    }

    OnScreen ShowsAsDrawn(QWidget& window, const QString& name, const QString& what) {
        return ShowUntil(window, name, [&](const OnScreen& on) { return Differing(on, window) == 0; },
                         what + QStringLiteral(": the compositor does not show the window as "
                                               "it drew itself"));
    }

    // The window opens at its size in logical pixels, at the run's ratio, and the compositor
    // shows it pixel for pixel, (logical size + decoration) × ratio output pixels large.
    OnScreen Opened(QWidget& window, QSize logical, const QString& name) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            QTest::qFail("the window was never exposed", __FILE__, __LINE__);
            return {};
        }
        QWindow* handle = window.windowHandle();
        [&] {
            QCOMPARE(window.size(), logical);
            QCOMPARE(handle->size(), logical);
            QCOMPARE(handle->devicePixelRatio(), ratio_);
        }();
        if (QTest::currentTestFailed()) return {};
        OnScreen on = ShowsAsDrawn(window, name, QStringLiteral("at start"));
        if (!on.Found()) return on;
        const QSizeF expected = QSizeF(logical.grownBy(handle->frameMargins())) * ratio_;
        [&] {
            QVERIFY2(std::abs(on.frame.width() - expected.width()) <= 1 &&
                         std::abs(on.frame.height() - expected.height()) <= 1,
                     qPrintable(QStringLiteral("the window covers %1x%2 output pixels, expected "
                                               "%3x%4")
                                    .arg(on.frame.width())
                                    .arg(on.frame.height())
                                    .arg(expected.width())
                                    .arg(expected.height())));
        }();
        return on;
    }

    // The five staff lines down a clean column of a staff: sharp (no grey), equally thick,
    // and at their rows times the ratio.
    void StaffLines(const OnScreen& on, const QWidget* staff, int x) {
        const QRect column = on.Map(staff, QRect(x, 0, 1, StaffH));
        QList<int> starts;
        QList<int> thickness;
        int greys = 0;
        bool inLine = false;
        for (int y = column.top(); y <= column.bottom(); ++y) {
            const QRgb c = on.shot.pixel(column.left(), y);
            if (qGray(c) > 40 && qGray(c) < 215) ++greys;
            if (IsDark(c) && !inLine) {
                starts << y - column.top();
                thickness << 0;
            }
            inLine = IsDark(c);
            if (inLine) ++thickness.last();
        }
        QCOMPARE(starts.size(), 5);
        QCOMPARE(greys, 0);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(thickness[i], thickness[0]);
            const double row = (TopLineY + 14 * i) * ratio_;
            QVERIFY2(std::abs(starts[i] - row) <= 1,
                     qPrintable(QStringLiteral("staff line %1 starts at row %2, not %3")
                                    .arg(i)
                                    .arg(starts[i])
                                    .arg(row)));
        }
    }

    // The pointer at (x, 108) of an enabled staff: the compositor shows a new head whose top
    // is at the pointer's band and whose left edge is at the pointer, and the pointer is
    // hidden. Returns the screenshot.
    OnScreen CursorFollows(QWidget& window, notation::StaffPicture* staff, int x,
                           const QImage& before, const QString& name) {
        const int y = 108;
        QTest::mouseMove(staff, QPoint(x, y));
        const QRect band(x - 4, 0, 36, StaffH);
        const QRect head(x, HeadTop(y), 23, 14);
        OnScreen on = ShowUntil(window, name, [&](const OnScreen& o) {
            const QRect drawn = NewDark(before, o.shot, o.Map(staff, band));
            const QRect want = o.Map(staff, head);
            return std::abs(drawn.top() - want.top()) <= 1 && std::abs(drawn.left() - want.left()) <= 2;
        }, QStringLiteral("no cursor note head under the pointer"));
        // Over the enabled staff the drawn note is the pointer. Wayland sets the pointer per
        // surface, from the window's cursor when the pointer enters it.
        if (on.Found() && window.windowHandle()->cursor().shape() != Qt::BlankCursor)
            QTest::qFail("the pointer is not hidden over the staff", __FILE__, __LINE__);
        return on;
    }

    void SaveForDocs(const OnScreen& on, const QString& program) {
        const QString docs = qEnvironmentVariable("E2E_DOCS");
        if (docs.isEmpty() || !on.Found()) return;
        const QString file =
            QDir(docs).filePath(QStringLiteral("wayland-%1-%2.png").arg(program, label_));
        QVERIFY2(on.shot.copy(on.frame).save(file), qPrintable(file));
    }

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
        triadora::TForm1 form(1);
        OnScreen start;
        CHECKED(start = Opened(form, QSize(711, 561), QStringLiteral("triadora-start")));
        CHECKED(StaffLines(start, form.Image1, 195));
        CHECKED(StaffLines(start, form.Image2, 195));

        CHECKED(CursorFollows(form, form.Image1, 155, start.shot, QStringLiteral("triadora-cursor")));
        QCOMPARE(form.CursorNote.Diatonic(), 32 - (108 - TopLineY) / 7);
        // Onto the form's bare surface: the arrow is back.
        QTest::mouseMove(&form, QPoint(620, 300));
        QCOMPARE(form.windowHandle()->cursor().shape(), Qt::ArrowCursor);

        // A click adds the cursor note to the chord, drawn in the chord column; another
        // button on the same place takes it away. The row is far from the given note.
        const int given = form.Tasks.Chord.NoteAt(0).Diatonic();
        const int y = BassRow(given > 28 ? given - 5 : given + 5);
        QTest::mouseMove(form.Image1, QPoint(160, y));
        OnScreen before;
        CHECKED(before = ShowsAsDrawn(form, QStringLiteral("triadora-before-click"),
                                      QStringLiteral("after a move")));
        QTest::mouseClick(form.Image1, Qt::LeftButton, {}, QPoint(160, y));
        QCOMPARE(form.Tasks.Chord.Count(), 2);
        const QRect chordHead(104, HeadTop(y) + 2, 24, 10);
        CHECKED(ShowUntil(form, QStringLiteral("triadora-added"), [&](const OnScreen& o) {
            const QRect head = NewDark(before.shot, o.shot, o.Map(form.Image1, chordHead));
            return head.width() >= 15 * ratio_ && head.height() >= 8 * ratio_;
        }, QStringLiteral("a click added no head to the chord column")));
        QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(160, y));
        QCOMPARE(form.Tasks.Chord.Count(), 1);

        // "+" reaches the memo, which holds the window's focus.
        QTest::keyClick(form.windowHandle(), '+');
        QCOMPARE(form.CursorNote.Accidental(), 1);
        QTest::keyClick(form.windowHandle(), '-');
        QCOMPARE(form.CursorNote.Accidental(), 0);

        // For the docs: the triad on the given note and the cursor note beside it.
        for (int d : {given + 2, given + 4}) {
            QTest::mouseMove(form.Image1, QPoint(104, BassRow(d)));
            QTest::mouseClick(form.Image1, Qt::LeftButton, {}, QPoint(104, BassRow(d)));
        }
        QCOMPARE(form.Tasks.Chord.Count(), 3);
        QTest::mouseMove(form.Image1, QPoint(140, BassRow(given - 3)));
        OnScreen chord;
        CHECKED(chord = ShowsAsDrawn(form, QStringLiteral("triadora-chord"),
                                     QStringLiteral("with a chord")));
        SaveForDocs(chord, QStringLiteral("triadora"));
    }

    void stupelka() {
        stupelka::TForm1 form(1);
        OnScreen start;
        CHECKED(start = Opened(form, QSize(427, 367), QStringLiteral("stupelka-start")));
        CHECKED(StaffLines(start, form.Image1, 195));
        CHECKED(StaffLines(start, form.Image2, 195));

        CHECKED(CursorFollows(form, form.Image1, 150, start.shot, QStringLiteral("stupelka-cursor")));
        QCOMPARE(form.CursorNote.Diatonic(), 32 - (108 - TopLineY) / 7);
        QTest::mouseMove(&form, QPoint(213, 100));  // the gap between the staves
        QCOMPARE(form.windowHandle()->cursor().shape(), Qt::ArrowCursor);

        // A click submits the cursor note: the memo answers it, or a new task comes.
        QTest::mouseMove(form.Image1, QPoint(150, 90));
        const QString memo = form.Task->toPlainText();
        const int given = form.Tasks.GivenNote.Diatonic();
        QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(150, 90));
        QVERIFY(form.Task->toPlainText() != memo || form.Tasks.GivenNote.Diatonic() != given);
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
        metronome::SdlSoundPlayer player;
        metronome::MetronomeDialog dialog(player);
        const metronome::DialogUnits du(dialog.font());
        OnScreen start;
        CHECKED(start = Opened(dialog, QSize(du.X(141), du.Y(28)), QStringLiteral("metronome")));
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
        QVERIFY(dialog.m_bPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(loudest(0) > 0.25F, 10000);

        QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton);
        QVERIFY(!dialog.m_bPlaying);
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
