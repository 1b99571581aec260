// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "AnswerStore.h"
#include "IntervalTrainerWindow.h"
#include "ProgramIcon.h"
#include "StartupGuard.h"
#include "StorePaths.h"
#include "WindowGone.h"

int main(int argc, char* argv[]) {
    suite::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    app.setWindowIcon(suite::ProgramIcon(u"stupelka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.stupelka"));
    // Opened on its own thread: a slow or bad file never holds up the window.
    training::AnswerStore store({training::DefaultStorePath(), "Stupelka"});
    stupelka::IntervalTrainerWindow window;
    window.KeepAnswersIn(&store);
    suite::ReportStartup();
    suite::CloseWindowsDestroyedFromOutside();
    window.show();
    return QApplication::exec();
}
