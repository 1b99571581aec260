// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

namespace notation {

// Shows a staff picture at its own size and reports the mouse in picture pixels.
// It never takes focus and sets no cursor; when disabled, mouse events go to the parent.
//
// The picture is kept at the painted ratio that suits the widget's screen (PictureRatioFor):
// a clean staff picture handed over at another ratio is swapped for the same picture at
// that one, also when the window moves to a screen of another ratio. A picture with notes
// on it is shown as it is, scaled, until the next clean picture comes.
class StaffPicture : public QWidget {
    Q_OBJECT

  public:
    explicit StaffPicture(QWidget* parent = nullptr);

    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

    // The painted ratio the picture is wanted at on the widget's screen.
    qreal PictureRatio() const;

    QSize sizeHint() const override;

  signals:
    void MouseMoved(int x, int y);
    void MousePressed(Qt::MouseButton button, int x, int y);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // Swaps a clean picture for the one painted for the screen's ratio.
    void FollowScreen();

    QImage picture_;
};

}  // namespace notation
