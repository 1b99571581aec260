#pragma once

#include <QObject>

namespace metronome {

// For measuring start-up: when the first window has painted, prints the monotonic clock
// and the memory in use to standard output, then closes the program's dialogs.
class StartupProbe : public QObject {
    Q_OBJECT

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool done_ = false;
};

}  // namespace metronome
