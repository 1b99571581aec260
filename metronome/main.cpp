// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "MetronomeApp.h"
#include "StartupGuard.h"
#include "WindowGone.h"

int main(int argc, char** argv) {
    suite::GuardStartup("metronome");
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.metronome"));
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    // The dialog runs its own modal loop; the program ends with it.
    metronome::MetronomeApp metronomeApp;
    metronomeApp.Run();
    return 0;
}
