// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupGuard.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace suite {

namespace {

// The pointer is kept, not the text: GuardStartup's argument must live as long as the handler may
// run.
const char* programName = "";
QtMessageHandler previousHandler = nullptr;

// Qt aborts the process when a handler returns from a fatal message, so that branch must not
// return. Other messages go on to the handler that was there before.
void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s: не удалось открыть окно программы.\n%s\n", programName,
                 message.toLocal8Bit().constData());
    std::fflush(stderr);
    // Skips static destructors and atexit handlers, which could touch a half-built application
    // object. It flushes no stdio either, hence the fflush before it.
    _exit(1);
}

class StartupProbe : public QObject {
public:
    using QObject::QObject;
    // Installed on the application object, it sees the events of other objects before they do. It
    // only watches: the base class's result lets the paint go on to its window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !reported_ && widget && widget->isWindow()) {
            // Later paints, and those of further windows, are not reported.
            reported_ = true;
            // The window has not painted yet when the filter runs. The zero timer fires from the
            // event loop afterwards, so the time read includes the painting.
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                for (QWidget* window : QApplication::topLevelWidgets()) window->close();
                // Closing the last window need not end the event loop (an application can turn
                // that off), so quitting is asked for too.
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

}  // namespace

// A variable set to an empty value counts as set. The application object owns the probe and
// deletes it.
void ReportStartup() {
    if (qEnvironmentVariableIsSet("SUITE_STARTUP_PROBE"))
        qApp->installEventFilter(new StartupProbe(qApp));
}

void GuardStartup(const char* program) {
    programName = program;
    previousHandler = qInstallMessageHandler(Handler);
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // A chosen platform, such as offscreen, may need no display, so the check is left to Qt then.
    // Empty variables count as unset.
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY); "
                     "запустите программу в графическом сеансе.\n",
                     program);
        std::exit(1);
    }
}

}  // namespace suite
