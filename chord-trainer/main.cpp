#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "Canvas.h"
#include "StaffArt.h"
#include "StartupGuard.h"
#include "Unit1.h"
#include "play.h"

namespace {

// With SUITE_STARTUP_PROBE set, report when the window has first painted, then quit:
// the start-up benchmark reads the time.
class StartupProbe : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    notation::GuardStartup("Triadora");
    QApplication app(argc, argv);
    // The synth opens before any window; a device that cannot open is reported on "Послушать".
    triadora::play::Start(triadora::MakeDefaultMidiOutput());
    int result = 0;
    {
        triadora::TForm1 Form1;
        // The sprite holder of the note drawing; it is never shown.
        notation::SpriteSet NotesForm;
        notation::SetDrawSettings({&NotesForm.Store(true), true});
        StartupProbe probe;
        if (qEnvironmentVariableIsSet("SUITE_STARTUP_PROBE")) Form1.installEventFilter(&probe);
        Form1.show();
        result = QApplication::exec();
    }
    triadora::play::End();
    return result;
}
