// SPDX-License-Identifier: GPL-3.0-or-later
#include "StaffPicture.h"

#include <QMouseEvent>
#include <QPainter>

#include "QImageCanvas.h"
#include "StaffArt.h"

namespace notation {

StaffPicture::StaffPicture(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(209, 215);
}

qreal StaffPicture::PictureRatio() const {
    return PictureRatioFor(devicePixelRatioF());
}

void StaffPicture::SetPicture(const QImage& picture) {
    picture_ = picture;
    FollowScreen();
    const QSize size = QImageCanvas::LogicalSize(picture_);
    if (size != this->size()) setFixedSize(size);
    update();
}

void StaffPicture::FollowScreen() {
    const qreal ratio = PictureRatio();
    if (picture_.isNull() || picture_.devicePixelRatio() == ratio) return;
    QImage same = StaffPictureAt(picture_, ratio);
    if (!same.isNull()) picture_ = same;
}

QSize StaffPicture::sizeHint() const {
    return picture_.isNull() ? QSize(209, 215) : QImageCanvas::LogicalSize(picture_);
}

bool StaffPicture::event(QEvent* event) {
    // Qt 6.4 tells a widget of its window's new screen, and so of a new ratio, this way.
    if (event->type() == QEvent::ScreenChangeInternal) {
        FollowScreen();
        update();
    }
    return QWidget::event(event);
}

void StaffPicture::paintEvent(QPaintEvent*) {
    // A ratio may also change on the same screen (a new scale setting).
    FollowScreen();
    QPainter painter(this);
    if (picture_.devicePixelRatio() == devicePixelRatioF()) {
        // Pixel for pixel.
        painter.drawImage(QPointF(0, 0), picture_);
    } else {
        // Between painted ratios, or a picture drawn on before a screen change: scaled, and
        // smoothly unless it is a whole multiple, where nearest neighbour keeps lines sharp.
        const qreal scale = devicePixelRatioF() / picture_.devicePixelRatio();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::floor(scale));
        painter.drawImage(QRectF(QPointF(0, 0), QImageCanvas::LogicalSize(picture_)), picture_);
    }
}

void StaffPicture::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MouseMoved(p.x(), p.y());
}

void StaffPicture::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MousePressed(event->button(), p.x(), p.y());
}

}  // namespace notation
