// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace triadora {

// A key of a MIDI keyboard going down or up, or its sustain pedal (controller 64) pressed or
// lifted.
struct NoteEvent {
    std::uint8_t key = 0;       // 0..127, 60 is middle C; 64 for the pedal
    std::uint8_t velocity = 0;  // 1..127 when on; 0 when off (release velocity is not kept)
    bool on = false;            // down: a key pressed, the pedal pressed
    std::uint8_t channel = 0;   // 0..15 (MIDI channels 1..16)
    bool pedal = false;
    // Which connected source played it, as the input numbers them (0: not told).
    std::uint16_t source = 0;

    friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

// Controller 64: down at 64 and above, as a General MIDI synth reads it.
inline constexpr std::uint8_t SustainController = 64;

// One MIDI message as the MIDI library hands it over, status byte first. Note-on and
// note-off of every channel make an event, a note-on with velocity 0 being a note-off, and so
// does the sustain pedal (velocity 127 down, 0 up). Everything else is no event: other channel
// messages, system, clock and active sensing, sysex, a message without its status byte
// (running status is not tracked: the library hands over whole messages), and any message that
// is truncated, too long or has a data byte of 0x80 or more.
std::optional<NoteEvent> ParseNoteEvent(std::span<const std::uint8_t> message);

// Receives every event as it is played, on the thread the MIDI system delivers it on (JACK's
// real-time process thread, ALSA's input thread): it must not lock, allocate or wait.
class NoteSink {
public:
    virtual void Played(const NoteEvent& event) noexcept = 0;

protected:
    ~NoteSink() = default;
};

}  // namespace triadora
