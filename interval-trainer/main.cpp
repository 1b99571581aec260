#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "StartupGuard.h"
#include "Unit1.h"

namespace {

// With SUITE_STARTUP_PROBE set, report when the window has first painted, then quit:
// the start-up measurement reads the time.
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
    notation::GuardStartup("Stupelka");
    QApplication app(argc, argv);
    stupelka::TForm1 Form1;
    StartupProbe probe;
    if (qEnvironmentVariableIsSet("SUITE_STARTUP_PROBE")) Form1.installEventFilter(&probe);
    Form1.show();
    return QApplication::exec();
}
