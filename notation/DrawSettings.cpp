#include "Canvas.h"

namespace notation {

namespace {
DrawSettings settings;
}

void SetDrawSettings(const DrawSettings& value) {
    settings = value;
}

const DrawSettings& GetDrawSettings() {
    return settings;
}

}  // namespace notation
