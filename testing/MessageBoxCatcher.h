// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace testing_support {

// Closes every message box the program opens while this lives, keeping each box's text. A
// timer looks for the active modal box, so it also fires inside the box's own event loop.
class MessageBoxCatcher : public QObject {
  public:
    MessageBoxCatcher();
    const QStringList& Texts() const { return texts_; }
    void Clear() { texts_.clear(); }

  private:
    QTimer timer_;
    QStringList texts_;
};

}  // namespace testing_support
