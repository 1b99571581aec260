// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardAnswer.h"

namespace triadora {

// Marks each held key in a bitset slot of its channel and number, and gathers pressed key numbers
// in a set that outlasts their release.
KeyboardAnswer::Step KeyboardAnswer::Take(const NoteEvent& event) {
    const std::size_t slot = std::size_t{event.channel & 0x0Fu} * 128 + (event.key & 0x7Fu);
    if (!event.on) {
        held_.reset(slot);
        return {};
    }
    Step step;
    // Tested before the new key is marked held: marked first, the bitset would never be empty here
    // and no answer would restart.
    if (held_.none()) {
        step.restart = true;
        answer_.clear();
    }
    held_.set(slot);
    if (answer_.insert(event.key).second) step.joins = event.key;
    return step;
}

std::vector<NoteEvent> KeyboardAnswer::ReleaseAll() {
    std::vector<NoteEvent> offs;
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        if (held_.test(slot))
            offs.push_back({static_cast<std::uint8_t>(slot % 128), 0, false,
                            static_cast<std::uint8_t>(slot / 128)});
    }
    held_.reset();
    return offs;
}

}  // namespace triadora
