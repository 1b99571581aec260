// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include "DialogUnits.h"
#include "ProgramInfo.h"
#include "ui_AboutDialog.h"

namespace metronome {

// Builds the dialog from its generated form, then fills in the texts and places the widgets by
// hand in dialog units. The font comes first, because the units are measured from it and every
// size and position follows from them.
AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
    ui_->setupUi(this);
    // The system's dialog font at 8 points, 11 pixels at 96 dpi.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setWindowTitle(QStringLiteral("About Metronome"));
    ui_->title->setText(ProgramCaption());
    ui_->note->setText(UserNote());

    const DialogUnits units(font());
    setFixedSize(units.X(233), units.Y(103));
    ui_->icon->setGeometry(units.Map(7, 7, 20, 20));
    // Reads the geometry just set: the icon is 32 pixels only if both sides have room, so 40 by 30
    // gives 16.
    const int side = std::min(ui_->icon->width(), ui_->icon->height()) >= 32 ? 32 : 16;
    ui_->icon->setPixmap(ProgramIcon().pixmap(side, side));
    ui_->title->setGeometry(units.Map(39, 7, 127, 8));
    ui_->credit->setGeometry(units.Map(40, 17, 127, 8));
    ui_->ok->setGeometry(units.Map(194, 72, 32, 24));
    ui_->note->setGeometry(units.Map(7, 33, 219, 33));
    ui_->site->setGeometry(units.Map(59, 72, 126, 16));

    connect(ui_->ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the generated form class is complete, as unique_ptr needs to delete it.
AboutDialog::~AboutDialog() = default;

}  // namespace metronome
