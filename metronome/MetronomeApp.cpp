// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetronomeApp.h"

#include <QApplication>
#include <QKeyEvent>

#include "MetronomeDialog.h"
#include "DeviceSoundPlayer.h"

namespace metronome {

bool MetronomeApp::InitInstance() {
    qApp->installEventFilter(this);
    {
        // Declared first so that it outlives the dialog: the sound ends with the program.
        DeviceSoundPlayer player;
        MetronomeDialog dialog(player);
        m_pMainWnd = &dialog;
        dialog.exec();
        m_pMainWnd = nullptr;
    }
    qApp->removeEventFilter(this);
    return false;
}

bool MetronomeApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_pMainWnd != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                              Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_F1 && held == Qt::NoModifier) {
            m_pMainWnd->WinHelp();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace metronome
