// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetronomeDialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>

#include "AboutDialog.h"
#include "DialogUnits.h"
#include "ProgramInfo.h"
#include "SoundPlayer.h"
#include "TempoTable.h"

namespace metronome {

MetronomeDialog::MetronomeDialog(SoundPlayer& player, QWidget* parent)
    : QDialog(parent), player_(player) {
    ui_.setupUi(this);
    m_hIcon = ProgramIcon();

    setWindowTitle(ProgramCaption());
    const DialogUnits du(font());
    setFixedSize(du.X(141), du.Y(28));
    ui_.onOff->setGeometry(du.Map(102, 7, 32, 12));
    ui_.tempo->setGeometry(du.Map(7, 7, 88, 12));
    // A drop-down list is as tall as its font needs, whatever its template says.
    ui_.tempo->setFixedHeight(std::max(ui_.tempo->sizeHint().height(), du.Y(12)));
    ui_.onOff->setFixedHeight(ui_.tempo->height());

    connect(ui_.onOff, &QPushButton::clicked, this, &MetronomeDialog::OnClickedOnOff);
    connect(ui_.tempo, &QComboBox::currentIndexChanged, this, &MetronomeDialog::OnSelChangeTempo);

    if (OnInitDialog()) ui_.onOff->setFocus();
}

bool MetronomeDialog::OnInitDialog() {
    UpdateData(false);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu over the tempo list too (eventFilter), and from the keyboard.
    ui_.tempo->installEventFilter(this);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MetronomeDialog::OnContextMenu);
    }
    const QString aboutText = AboutMenuText();
    if (!aboutText.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
        about_ = new QAction(aboutText, this);
        connect(about_, &QAction::triggered, this, &MetronomeDialog::OnAbout);
        addAction(about_);
    }

    setWindowIcon(m_hIcon);

    m_strTempo = QStringLiteral("100 Andante");
    m_bPlaying = false;
    UpdateData(false);
    return true;
}

void MetronomeDialog::UpdateData(bool saveAndValidate) {
    DoDataExchange(saveAndValidate);
}

void MetronomeDialog::DoDataExchange(bool saveAndValidate) {
    if (saveAndValidate) {
        m_strTempo = ui_.tempo->currentText();
        return;
    }
    // Selects the first entry that begins with the text, ignoring case; a drop-down list
    // keeps its selection when none does. Writing is not a selection change by the user.
    for (int i = 0; i < ui_.tempo->count(); ++i) {
        if (ui_.tempo->itemText(i).startsWith(m_strTempo, Qt::CaseInsensitive)) {
            const QSignalBlocker block(ui_.tempo);
            ui_.tempo->setCurrentIndex(i);
            return;
        }
    }
}

void MetronomeDialog::StartTempo() {
    if (const auto number = LookupTempo(m_strTempo.toStdString())) player_.Play(*number);
}

void MetronomeDialog::OnSelChangeTempo() {
    UpdateData(true);
    player_.Stop();
    if (m_bPlaying) StartTempo();
}

void MetronomeDialog::OnClickedOnOff() {
    if (m_bPlaying) {
        player_.Stop();
        m_bPlaying = false;
        return;
    }
    m_bPlaying = true;
    player_.Stop();
    StartTempo();
}

void MetronomeDialog::OnAbout() {
    AboutDialog about(this);
    about.exec();
}

bool MetronomeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui_.tempo) return QDialog::eventFilter(watched, event);
    const bool rightPress = (event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonDblClick) &&
                            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    // Left unhandled, both go on to the dialog and its menu: the press would open the
    // list's drop-down, and the list would take the menu event without showing anything.
    if (rightPress || event->type() == QEvent::ContextMenu) {
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MetronomeDialog::OnContextMenu() {
    const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
    QMenu::exec(actions(), at->mapToGlobal(at->rect().center()), nullptr, this);
}

void MetronomeDialog::WinHelp() {
    // The box is modal and owned by this dialog; F1 inside it does not stack another.
    if (helpShown_) return;
    helpShown_ = true;
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), UserNote(), QMessageBox::Ok, this);
    box.exec();
    helpShown_ = false;
}

}  // namespace metronome
