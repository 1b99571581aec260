// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "MetronomeApp.h"
#include "StartupGuard.h"
#include "WindowGone.h"

namespace {

// The one application object, constructed before main as the program expects.
metronome::MetronomeApp theApp;

}  // namespace

int main(int argc, char** argv) {
    suite::GuardStartup("metronome");
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.metronome"));
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    return theApp.InitInstance() ? QApplication::exec() : 0;
}
