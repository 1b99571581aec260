/*
 * Makes a failed start of a Qt program end with a short message on stderr and exit status 1.
 * GuardStartup has to run before the application object is created, so that its message handler is
 * in place when Qt reports a fatal error; other messages go on to the previous handler. It also
 * exits at once when no display is configured and no Qt platform was chosen.
 */
#include "StartupGuard.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace notation {

namespace {

const char* programName = "";
QtMessageHandler previousHandler = nullptr;

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s: не удалось открыть окно программы.\n%s\n", programName,
                 message.toLocal8Bit().constData());
    std::fflush(stderr);
    // Returning from a fatal message would let Qt abort. _exit runs no exit handlers or static
    // destructors and flushes no streams, hence the fflush before it.
    _exit(1);
}

}  // namespace

void GuardStartup(const char* program) {
    // Only the pointer is kept, so the string must live as long as messages can arrive.
    programName = program;
    previousHandler = qInstallMessageHandler(Handler);
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY); "
                     "запустите программу в графическом сеансе.\n",
                     program);
        std::exit(1);
    }
}

}  // namespace notation
