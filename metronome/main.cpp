#include <QApplication>

#include "MetronomeApp.h"
#include "StartupProbe.h"

namespace {

// The one application object, constructed before main as the program expects.
metronome::MetronomeApp theApp;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    metronome::StartupProbe probe;
    if (qEnvironmentVariableIsSet("METRONOME_STARTUP_PROBE")) app.installEventFilter(&probe);
    return theApp.InitInstance() ? QApplication::exec() : 0;
}
