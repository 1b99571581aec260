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
    // Returns false: the program ends when the dialog ends; no loop of its own follows.
    bool InitInstance();

    MetronomeDialog* MainWindow() const { return m_pMainWnd; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MetronomeDialog* m_pMainWnd = nullptr;
};

}  // namespace metronome
