// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "ProgramIcon.h"
#include "StartupGuard.h"
#include "WindowGone.h"
#include "IntervalTrainerWindow.h"

int main(int argc, char* argv[]) {
    suite::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    app.setWindowIcon(suite::ProgramIcon(u"stupelka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.stupelka"));
    stupelka::TForm1 Form1;
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    Form1.show();
    return QApplication::exec();
}
