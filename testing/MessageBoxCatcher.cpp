// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxCatcher.h"

#include <QApplication>
#include <QMessageBox>

namespace testing_support {

// Polls every 20 ms for a visible, active modal message box, stores its text and ends it with Ok,
// so the code waiting on it can continue.
MessageBoxCatcher::MessageBoxCatcher() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->isVisible()) {
                texts_ << box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    timer_.start();
}

}  // namespace testing_support
