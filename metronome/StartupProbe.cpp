/*
 * Watches the events passed to it as an event filter and, at the first paint event of a top-level
 * widget, prints one line with the monotonic time and two memory fields read from
 * /proc/self/status. It then queues the closing of the top-level widgets, and a flag keeps later
 * paints from reporting again.
 */
#include "StartupProbe.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace metronome {

namespace {

// Reduces a line such as "VmRSS:   1234 kB" to "1234 kB"; a missing field or an unreadable status
// gives "?".
QByteArray StatusField(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).simplified();
    }
    return "?";
}

}  // namespace

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!done_ && event->type() == QEvent::Paint && widget != nullptr && widget->isWindow()) {
        done_ = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        QFile file(QStringLiteral("/proc/self/status"));
        const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::printf("shown_monotonic_ns=%lld rss=%s peak_rss=%s\n",
                    static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                    StatusField(status, "VmRSS").constData(),
                    StatusField(status, "VmHWM").constData());
        std::fflush(stdout);
        // The zero timer runs from the event loop, so no window is closed from inside its own
        // paint event.
        QTimer::singleShot(0, qApp, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace metronome
