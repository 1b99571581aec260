// SPDX-License-Identifier: GPL-3.0-or-later
#include "Canvas.h"

namespace notation {

namespace {
// Sprites is only borrowed: the store must outlive all drawing that uses it.
DrawSettings settings;
}

void SetDrawSettings(const DrawSettings& value) {
    settings = value;
}

const DrawSettings& GetDrawSettings() {
    return settings;
}

}  // namespace notation
