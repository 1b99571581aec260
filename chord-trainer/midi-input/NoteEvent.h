// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace triadora {

// A key of a MIDI keyboard going down or up.
struct NoteEvent {
    std::uint8_t key = 0;       // 0..127, 60 is middle C
    std::uint8_t velocity = 0;  // 1..127 when on; 0 when off (release velocity is not kept)
    bool on = false;
    std::uint8_t channel = 0;  // 0..15 (MIDI channels 1..16)

    friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

// One MIDI message as the MIDI library hands it over, status byte first. Note-on and
// note-off of every channel make an event, a note-on with velocity 0 being a note-off.
// Everything else is no event: other channel messages, system, clock and active sensing,
// sysex, a message without its status byte (running status is not tracked: the library hands
// over whole messages), and any message that is truncated, too long or has a data byte of
// 0x80 or more.
std::optional<NoteEvent> ParseNoteEvent(std::span<const std::uint8_t> message);

}  // namespace triadora
