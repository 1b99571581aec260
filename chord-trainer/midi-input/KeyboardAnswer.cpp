// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardAnswer.h"

#include <algorithm>

namespace triadora {

KeyboardAnswer::Step KeyboardAnswer::Take(const NoteEvent& event) {
    const auto where = std::pair{event.source, static_cast<std::uint8_t>(event.channel & 0x0Fu)};
    if (event.pedal) {
        Hand& hand = hands_[where];
        hand.pedal = event.on;
        // Keys still in `down` stay held without the pedal.
        if (!event.on) hand.sustained.reset();
        return {};
    }
    if (event.key < LowestKey || event.key > HighestKey) return {};
    if (!event.on) {
        const auto found = hands_.find(where);
        // A release with no recorded press is ignored; find() avoids adding an empty Hand for it.
        if (found == hands_.end() || !found->second.down.test(event.key)) return {};
        Hand& hand = found->second;
        hand.down.reset(event.key);
        if (hand.pedal) hand.sustained.set(event.key);
        return {};
    }
    // Read before the key is set, or the key itself would count as held and restart never be true.
    const bool restart = AllKeysUp();
    hands_[where].down.set(event.key);
    return {restart, event.key};
}

bool KeyboardAnswer::AllKeysUp() const {
    // An empty map gives true; a pedal down with no keys held does too.
    return std::all_of(hands_.begin(), hands_.end(), [](const auto& entry) {
        return entry.second.down.none() && entry.second.sustained.none();
    });
}

}  // namespace triadora
