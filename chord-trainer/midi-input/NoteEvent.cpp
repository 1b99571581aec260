// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteEvent.h"

namespace triadora {

std::optional<NoteEvent> ParseNoteEvent(std::span<const std::uint8_t> message) {
    if (message.size() != 3) return std::nullopt;
    const std::uint8_t status = message[0];
    const std::uint8_t key = message[1];
    const std::uint8_t velocity = message[2];
    if (key > 0x7F || velocity > 0x7F) return std::nullopt;
    // Status 0x93 splits into kind 0x90 and channel 3.
    const std::uint8_t kind = status & 0xF0;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    if (kind == 0xB0 && key == SustainController) {
        // In-between pedal values become two states: 63 gives velocity 0, 64 gives 127.
        const bool down = velocity >= 64;
        return NoteEvent{key, down ? std::uint8_t{127} : std::uint8_t{0}, down, channel, true};
    }
    // Controllers other than the sustain pedal also end here, since their kind is 0xB0.
    if (kind != 0x80 && kind != 0x90) return std::nullopt;
    const bool on = kind == 0x90 && velocity > 0;
    // `source` stays 0 for the caller to fill in.
    return NoteEvent{key, on ? velocity : std::uint8_t{0}, on, channel};
}

}  // namespace triadora
