#include "StaffPicture.h"

#include <QMouseEvent>
#include <QPainter>

namespace notation {

StaffPicture::StaffPicture(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(209, 215);
}

void StaffPicture::SetPicture(const QImage& picture) {
    picture_ = picture;
    if (picture_.size() != size()) setFixedSize(picture_.size());
    update();
}

QSize StaffPicture::sizeHint() const {
    return picture_.isNull() ? QSize(209, 215) : picture_.size();
}

void StaffPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Scaled at high dpi with nearest-neighbour sampling, so lines stay sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), picture_);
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
