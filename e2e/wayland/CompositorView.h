// SPDX-License-Identifier: GPL-3.0-or-later
// What wayland_gui_test sees of the compositor: screenshots through weston-screenshooter, the
// window found on them, shown as it drew itself, its staves and cursor note.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <functional>

#include "StaffPicture.h"

namespace wayland_test {

inline constexpr int TopLineY = 70;
inline constexpr int StaffH = 215;

// Top row of the cursor note's head for a pointer at row y of a staff picture.
inline int HeadTop(int y) {
    return TopLineY + 7 * static_cast<int>((y - TopLineY) / 7.0);
}

// The pointer row that puts the cursor note on diatonic index d of the bass staff.
inline int BassRow(int d) {
    return TopLineY + 7 * (32 - d) + 3;
}

inline bool IsDark(QRgb c) {
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The bounding box of the points in `area` that are dark in `after` but not in `before`.
inline QRect NewDark(const QImage& before, const QImage& after, QRect area) {
    QRect box;
    area &= after.rect() & before.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsDark(after.pixel(x, y)) && !IsDark(before.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

inline int Px(qreal v) {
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

// The run's compositor as the tests see it; the test class sets the run's fields.
class CompositorView {
  protected:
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
};

}  // namespace wayland_test
