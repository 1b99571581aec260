#pragma once

#include <QImage>
#include <QWidget>

namespace notation {

// Shows a staff picture at its own size and reports the mouse in picture pixels.
// It never takes focus and sets no cursor; when disabled, mouse events go to the parent.
class StaffPicture : public QWidget {
    Q_OBJECT

  public:
    explicit StaffPicture(QWidget* parent = nullptr);

    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

    QSize sizeHint() const override;

  signals:
    void MouseMoved(int x, int y);
    void MousePressed(Qt::MouseButton button, int x, int y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace notation
