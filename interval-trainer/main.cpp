#include <QApplication>

#include "StartupGuard.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
    notation::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    stupelka::TForm1 Form1;
    notation::ReportStartup(Form1);
    Form1.show();
    return QApplication::exec();
}
