// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace metronome {

class MetronomeDialog;

// The application object: shows the main dialog modally and routes F1, from any window of
// the program, to the main dialog's help.
class MetronomeApp : public QObject {
    Q_OBJECT

  public:
    // Shows the main dialog and returns when it ends, which ends the program.
    void Run();

    // Null unless Run is showing it.
    MetronomeDialog* MainDialog() const { return mainDialog_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MetronomeDialog* mainDialog_ = nullptr;
};

}  // namespace metronome
