// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <memory>

class QComboBox;
class QPushButton;

namespace Ui {
class MetronomeDialog;
}

namespace metronome {

class SoundPlayer;

// The main dialog: a tempo list and one On/Off button. The sound player keeps the time;
// the dialog only sends it stop and start requests.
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
    QAction* AboutAction() const { return aboutAction_; }

    QIcon icon;
    // The selected list entry's text, as last read from the list or set to be shown.
    QString tempoText;
    bool playing = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void OnTempoChanged();
    void OnOnOffClicked();
    void OnAbout();
    // The Menu key or Shift+F10: the context menu, beside the control with the focus.
    void OnContextMenu();

  private:
    void Initialize();
    void ReadTempoList();
    void StartTempo();

    std::unique_ptr<Ui::MetronomeDialog> ui_;
    SoundPlayer& player_;
    QAction* aboutAction_ = nullptr;
    bool helpShown_ = false;
};

}  // namespace metronome
