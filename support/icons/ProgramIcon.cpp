// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramIcon.h"

#include <QFile>

namespace suite {

QIcon ProgramIcon(QStringView name) {
    QIcon icon;
    for (int size : {16, 32, 48, 128}) {
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
        // QIcon takes a missing file without a word; a null icon tells the caller instead.
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

}  // namespace suite
