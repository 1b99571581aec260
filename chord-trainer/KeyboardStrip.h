// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "Chords.h"

namespace triadora {

// The 88-key strip: paints the chord by pitch and reports the mouse in strip pixels.
class KeyboardStrip : public QWidget {
    Q_OBJECT

public:
    KeyboardStrip(const notation::TChord& chord, QWidget* parent = nullptr);

signals:
    void MouseMoved(int x, int y);
    void MousePressed(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const notation::TChord& chord_;
};

}  // namespace triadora
