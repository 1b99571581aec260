// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QStringView>

namespace suite {

// A trainer's window icon in every drawn size, from the resources linked with
// Suite::program_icons: name is "triadora" or "stupelka". A name without icons gives a
// null icon.
QIcon ProgramIcon(QStringView name);

}  // namespace suite
