// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramInfo.h"

namespace metronome {

// Builds the program's fixed texts and its icon; the version joins the caption as an adjacent
// literal, so METRONOME_VERSION must be a string literal.
QString ProgramCaption() {
    return QStringLiteral("Metronome " METRONOME_VERSION);
}

QString AboutMenuText() {
    // The ampersand makes A the item's mnemonic.
    return QStringLiteral("&About Metronome...");
}

QString UserNote() {
    return QStringLiteral(
        "Choose a tempo in the list and press On/Off or Enter to start or stop the beat. "
        "Choosing another entry while the beat sounds switches to it at once. "
        "The last entry, A4 TONE, is a 440 Hz tone for tuning.");
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 128}) {
        // One icon holds all four sizes, and Qt picks the fitting one when drawing.
        icon.addFile(QStringLiteral(":/icons/metronome-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace metronome
