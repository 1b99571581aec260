// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardStrip.h"

#include <QMouseEvent>
#include <QPainter>

#include "Keyboard.h"

namespace triadora {

// Paints the keys that KeyboardLayout derives from the chord and passes mouse moves and presses on
// as signals, without changing anything itself. Only a reference to the chord is kept, so the
// chord must outlive any painting, and whoever changes it has to ask for a repaint.
KeyboardStrip::KeyboardStrip(const notation::TChord& chord, QWidget* parent)
    : QWidget(parent), chord_(chord) {
    // Without tracking, moves would arrive only with a button held, and the window needs the key
    // under the pointer before the press.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void KeyboardStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    for (const KeyPaint& key : KeyboardLayout(chord_)) {
        painter.setBrush(QColor::fromRgb(static_cast<QRgb>(key.colour)));
        // A pen rectangle covers width + 1 pixels, so shrink by one to keep the key's size.
        painter.drawRect(key.x, key.y, key.width - 1, key.height - 1);
    }
}

void KeyboardStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MouseMoved(p.x(), p.y());
}

void KeyboardStrip::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MousePressed(event->button(), p.x(), p.y());
}

}  // namespace triadora
