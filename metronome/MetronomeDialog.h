// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "BarBuilder.h"
#include "SoundPlayer.h"
#include "TapTempo.h"

class QComboBox;
class QPushButton;

namespace Ui {
class MetronomeDialog;
}

namespace metronome {

class BeatLamp;

// The main dialog: a tempo list and one On/Off button, then the meter and subdivision lists,
// the beat lamp and "Tap". The sound player keeps the time; the dialog sends it stop and
// start requests, and lights the lamp when the player says a beat is heard.
class MetronomeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit MetronomeDialog(SoundPlayer& player, QWidget* parent = nullptr);
    ~MetronomeDialog() override;

    // Selects the first list entry that begins with `tempoText`, ignoring case.
    void ShowTempo();
    // The help route ends here: the note to the users in a box with the dialog's caption.
    void ShowHelp();

    QComboBox* TempoList() const;
    QPushButton* OnOffButton() const;
    QComboBox* MeterList() const;
    QComboBox* SubdivisionList() const;
    QPushButton* TapButton() const;
    BeatLamp* Lamp() const { return lamp_; }

    // A tap at that moment ("Tap", or the key T anywhere in the dialog).
    void TapAt(TapTempo::Clock::time_point at);
    const TapTempo& Taps() const { return taps_; }
    QAction* AboutAction() const { return aboutAction_; }

    QIcon icon;
    // The selected list entry's text, as last read from the list or set to be shown.
    QString tempoText;
    bool playing = false;
    // The meter and subdivisions chosen; they apply to the tempos, not to the tone.
    Bar bar;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void OnTempoChanged();
    void OnOnOffClicked();
    void OnBarChanged();
    void OnTapClicked();
    void OnAbout();
    // The Menu key or Shift+F10: the context menu, beside the control with the focus.
    void OnContextMenu();

  private:
    void Initialize();
    void ReadTempoList();
    void StartTempo();
    bool ToneSelected() const;
    // While on, waits for the player's next heard beat and lights the lamp at it.
    void FollowBeats();
    // The earliest moment a beat still to be shown may have, from `from` on.
    std::chrono::steady_clock::time_point ShownAfter(
        std::chrono::steady_clock::time_point from) const;
    void OnLampTimer();

    std::unique_ptr<Ui::MetronomeDialog> ui_;
    SoundPlayer& player_;
    QAction* aboutAction_ = nullptr;
    bool helpShown_ = false;
    BeatLamp* lamp_ = nullptr;
    TapTempo taps_;
    QTimer lampTimer_;
    std::optional<HeardBeat> lampDue_;
    std::chrono::steady_clock::time_point lastFlash_{};
};

}  // namespace metronome
