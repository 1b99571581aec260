// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include "DialogUnits.h"
#include "ProgramInfo.h"

namespace metronome {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    ui_.setupUi(this);
    // The system's dialog font at 8 points, 11 pixels at 96 dpi.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setWindowTitle(QStringLiteral("About Metronome"));
    ui_.title->setText(ProgramCaption());
    ui_.note->setText(UserNote());

    const DialogUnits du(font());
    setFixedSize(du.X(233), du.Y(103));
    ui_.icon->setGeometry(du.Map(7, 7, 20, 20));
    const int side = std::min(ui_.icon->width(), ui_.icon->height()) >= 32 ? 32 : 16;
    ui_.icon->setPixmap(ProgramIcon().pixmap(side, side));
    ui_.title->setGeometry(du.Map(39, 7, 127, 8));
    ui_.credit->setGeometry(du.Map(40, 17, 127, 8));
    ui_.ok->setGeometry(du.Map(194, 72, 32, 24));
    ui_.note->setGeometry(du.Map(7, 33, 219, 33));
    ui_.site->setGeometry(du.Map(59, 72, 126, 16));

    connect(ui_.ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace metronome
