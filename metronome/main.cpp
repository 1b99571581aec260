// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "MetronomeApp.h"
#include "StartupGuard.h"
#include "WindowGone.h"

int main(int argc, char** argv) {
    suite::GuardStartup("metronome");
    // On X11, Qt waits for the server to be done with a shared-memory image before painting the
    // same place again: a round trip (and a wake-up of Qt's X reader) each time the lamp lights
    // or goes dark. The lamp's few hundred bytes cost less sent over the socket.
    const bool ownChoice = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (ownChoice) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // Read as the display was opened: the help viewer F1 starts gets the user's own choice.
    if (ownChoice) qunsetenv("QT_XCB_NO_MITSHM");
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.metronome"));
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    // The dialog runs its own modal loop; the program ends with it.
    metronome::MetronomeApp metronomeApp;
    metronomeApp.Run();
    return 0;
}
