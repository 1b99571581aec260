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
#include "ui_MetronomeDialog.h"

namespace metronome {

MetronomeDialog::MetronomeDialog(SoundPlayer& player, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::MetronomeDialog>()), player_(player) {
    ui_->setupUi(this);
    icon = ProgramIcon();

    setWindowTitle(ProgramCaption());
    const DialogUnits units(font());
    setFixedSize(units.X(141), units.Y(28));
    ui_->onOff->setGeometry(units.Map(102, 7, 32, 12));
    ui_->tempo->setGeometry(units.Map(7, 7, 88, 12));
    // A drop-down list is as tall as its font needs, whatever its template says.
    ui_->tempo->setFixedHeight(std::max(ui_->tempo->sizeHint().height(), units.Y(12)));
    ui_->onOff->setFixedHeight(ui_->tempo->height());

    connect(ui_->onOff, &QPushButton::clicked, this, &MetronomeDialog::OnOnOffClicked);
    connect(ui_->tempo, &QComboBox::currentIndexChanged, this, &MetronomeDialog::OnTempoChanged);

    Initialize();
    ui_->onOff->setFocus();
}

MetronomeDialog::~MetronomeDialog() = default;

QComboBox* MetronomeDialog::TempoList() const {
    return ui_->tempo;
}

QPushButton* MetronomeDialog::OnOffButton() const {
    return ui_->onOff;
}

// The menu, the keys that open it and the starting state: off, at "100 Andante".
void MetronomeDialog::Initialize() {
    ShowTempo();

    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu over the tempo list too (eventFilter), and from the keyboard.
    ui_->tempo->installEventFilter(this);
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
        aboutAction_ = new QAction(aboutText, this);
        connect(aboutAction_, &QAction::triggered, this, &MetronomeDialog::OnAbout);
        addAction(aboutAction_);
    }

    setWindowIcon(icon);

    tempoText = QStringLiteral("100 Andante");
    playing = false;
    ShowTempo();
}

void MetronomeDialog::ReadTempoList() {
    tempoText = ui_->tempo->currentText();
}

void MetronomeDialog::ShowTempo() {
    // A drop-down list keeps its selection when no entry begins with the text. Showing the
    // tempo is not a selection change by the user.
    for (int i = 0; i < ui_->tempo->count(); ++i) {
        if (ui_->tempo->itemText(i).startsWith(tempoText, Qt::CaseInsensitive)) {
            const QSignalBlocker block(ui_->tempo);
            ui_->tempo->setCurrentIndex(i);
            return;
        }
    }
}

void MetronomeDialog::StartTempo() {
    if (const auto number = LookupTempo(tempoText.toStdString())) player_.Play(*number);
}

void MetronomeDialog::OnTempoChanged() {
    ReadTempoList();
    player_.Stop();
    if (playing) StartTempo();
}

void MetronomeDialog::OnOnOffClicked() {
    if (playing) {
        player_.Stop();
        playing = false;
        return;
    }
    playing = true;
    player_.Stop();
    StartTempo();
}

void MetronomeDialog::OnAbout() {
    AboutDialog about(this);
    about.exec();
}

bool MetronomeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui_->tempo) return QDialog::eventFilter(watched, event);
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

void MetronomeDialog::ShowHelp() {
    // The box is modal and owned by this dialog; F1 inside it does not stack another.
    if (helpShown_) return;
    helpShown_ = true;
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), UserNote(), QMessageBox::Ok, this);
    box.exec();
    helpShown_ = false;
}

}  // namespace metronome
