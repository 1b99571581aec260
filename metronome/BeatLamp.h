// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <array>

namespace metronome {

// A small round lamp that lights for a moment on each beat, brighter on the downbeat.
class BeatLamp : public QWidget {
    Q_OBJECT

  public:
    enum class Light { Off, Beat, Downbeat };

    // How long a beat keeps it lit: short enough to go dark between beats at 208.
    static constexpr int kLitMs = 100;

    explicit BeatLamp(QWidget* parent = nullptr);

    void Flash(bool downbeat);
    void Darken();
    Light Shown() const { return light_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Show(Light light);
    QPixmap Drawn(Light light, qreal ratio) const;

    Light light_ = Light::Off;
    QTimer dark_;
    // Each look drawn once (for the size, pixel ratio and palette) and copied at each beat.
    std::array<QPixmap, 3> looks_;
};

}  // namespace metronome
