// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "IntervalTrainerWindow.h"
#include "ProgramIcon.h"
#include "StartupGuard.h"
#include "WindowGone.h"

// Runs the trainer: startup is guarded before QApplication exists, the window is built before
// startup is reported and shown last, and the event loop's result becomes the exit code.
int main(int argc, char* argv[]) {
    suite::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    app.setWindowIcon(suite::ProgramIcon(u"stupelka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.stupelka"));
    stupelka::IntervalTrainerWindow window;
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    window.show();
    return QApplication::exec();
}
