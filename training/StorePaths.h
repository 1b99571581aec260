// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace training {

// $XDG_DATA_HOME/music-trainers/answers.sqlite, or ~/.local/share/... when XDG_DATA_HOME is
// unset, empty or not absolute (the base directory rules ignore a relative one).
std::string DefaultStorePath();

}  // namespace training
