#include <QApplication>

#include "ProgramIcon.h"
#include "StartupGuard.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
    notation::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    app.setWindowIcon(suite::ProgramIcon(u"stupelka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.stupelka"));
    stupelka::TForm1 Form1;
    notation::ReportStartup(Form1);
    Form1.show();
    return QApplication::exec();
}
