// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetronomeApp.h"

#include <QApplication>
#include <QKeyEvent>

#include "DeviceSoundPlayer.h"
#include "MetronomeDialog.h"

namespace metronome {

// Installs an application-wide event filter, then blocks in the dialog's own event loop until it
// closes. The filter reaches the dialog through mainDialog_, which is set only while that loop
// runs.
void MetronomeApp::Run() {
    qApp->installEventFilter(this);
    {
        // Declared first so that it outlives the dialog: the sound ends with the program.
        DeviceSoundPlayer player;
        MetronomeDialog dialog(player);
        mainDialog_ = &dialog;
        dialog.exec();
        mainDialog_ = nullptr;
    }
    qApp->removeEventFilter(this);
}

bool MetronomeApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && mainDialog_ != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is left out of the mask, so it does not block F1.
        const auto held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                              Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_F1 && held == Qt::NoModifier) {
            mainDialog_->ShowHelp();
            // Consumes the key press, so the window that had the focus never receives it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace metronome
