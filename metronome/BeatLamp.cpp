// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeatLamp.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace metronome {

// Flash lights the lamp and starts a single-shot timer that ends in Darken; both change the state
// through Show, which repaints only on a real change. Painting copies a cached pixmap for the
// state, made by Drawn when first needed.
BeatLamp::BeatLamp(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Доля"));
    dark_.setSingleShot(true);
    dark_.setInterval(kLitMs);
    connect(&dark_, &QTimer::timeout, this, &BeatLamp::Darken);
}

void BeatLamp::Flash(bool downbeat) {
    Show(downbeat ? Light::Downbeat : Light::Beat);
    // Starting a running timer begins its interval again, so a flash while lit gets its full time.
    dark_.start();
}

void BeatLamp::Darken() {
    // A direct call may come while the timer still runs.
    dark_.stop();
    Show(Light::Off);
}

void BeatLamp::Show(Light light) {
    if (light == light_) return;
    light_ = light;
    // At once, not at the next turn of the event loop: the lamp is only worth its moment.
    repaint();
}

void BeatLamp::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    QPixmap& look = looks_[static_cast<std::size_t>(light_)];
    if (look.isNull() || look.devicePixelRatio() != ratio) look = Drawn(light_, ratio);
    QPainter(this).drawPixmap(0, 0, look);
}

void BeatLamp::changeEvent(QEvent* event) {
    // The outline takes its colour from the palette, so the cached looks are out of date.
    if (event->type() == QEvent::PaletteChange) looks_ = {};
    QWidget::changeEvent(event);
}

void BeatLamp::resizeEvent(QResizeEvent* event) {
    looks_ = {};
    QWidget::resizeEvent(event);
}

QPixmap BeatLamp::Drawn(Light light, qreal ratio) const {
    // At ratio 2 a 20 by 20 lamp gets 40 by 40 pixels, while drawing stays in widget coordinates.
    QPixmap look(size() * ratio);
    look.setDevicePixelRatio(ratio);
    look.fill(Qt::transparent);
    QPainter painter(&look);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves room for the outline: a 20 by 30 widget gets a circle of 18 at (1, 6).
    const qreal side = std::min(width(), height()) - 2.0;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor fill;
    switch (light) {
        case Light::Off:
            fill = QColor(70, 60, 30);
            break;
        case Light::Beat:
            fill = QColor(230, 170, 0);
            break;
        case Light::Downbeat:
            fill = QColor(255, 245, 120);
            break;
    }
    painter.setPen(QPen(palette().color(QPalette::Shadow), 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    return look;
}

}  // namespace metronome
