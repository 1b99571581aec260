// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include "ui_MetronomeDialog.h"

namespace metronome {

class SoundPlayer;

// The main dialog: a tempo list and one On/Off button. The sound player keeps the time;
// the dialog only sends it stop and start requests.
class MetronomeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit MetronomeDialog(SoundPlayer& player, QWidget* parent = nullptr);

    // true: read the list into the members; false: write the members to the list.
    void UpdateData(bool saveAndValidate);
    // The help route ends here: the note to the users in a box with the dialog's caption.
    void WinHelp();

    QComboBox* TempoList() const { return ui_.tempo; }
    QPushButton* OnOffButton() const { return ui_.onOff; }
    QAction* AboutAction() const { return about_; }

    QIcon m_hIcon;
    QString m_strTempo;
    bool m_bPlaying = false;

  protected:
    virtual void DoDataExchange(bool saveAndValidate);
    virtual bool OnInitDialog();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void OnSelChangeTempo();
    void OnClickedOnOff();
    void OnAbout();
    // The Menu key or Shift+F10: the context menu, beside the control with the focus.
    void OnContextMenu();

  private:
    void StartTempo();

    Ui::MetronomeDialog ui_{};
    SoundPlayer& player_;
    QAction* about_ = nullptr;
    bool helpShown_ = false;
};

}  // namespace metronome
