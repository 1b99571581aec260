// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

namespace metronome {

// "Metronome" and the version: the main dialog's caption, the help box's caption and the
// About dialog's title line.
QString ProgramCaption();
// The dialog's menu item that opens the About dialog.
QString AboutMenuText();
// The note to the users, in the About dialog and in the help box.
QString UserNote();
// The yellow clef on navy, at 16, 32, 48 and 128 pixels.
QIcon ProgramIcon();

}  // namespace metronome
