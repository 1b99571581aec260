// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "NoteEvent.h"

namespace triadora {

// Turns the keys played on MIDI keyboards into the student's answer on the keyboard strip.
// The first key pressed once all keys are up starts a new answer; every key pressed while
// others are down joins it. A key is held while it is down, or while the sustain pedal of its
// source and channel holds it after its release: a chord played broken with the pedal down is
// one answer, and the pedal lifted lets its keys go. Each source and channel holds its keys
// apart (two keyboards, or two channels of one, may hold the same key); all keys are up when
// every source's are. Keys off the piano's 88 (an octave-shifted controller sends them) change
// nothing.
//
// The answer itself is the window's (the check and the mouse take notes off it): every key
// pressed is reported as joining, and the window adds it unless the answer has it. Pressing is
// never a toggle: a keyboard whose contacts bounce, or two sources playing the same key, must
// not take a note out of a chord. Keys released change nothing on the strip.
class KeyboardAnswer {
  public:
    static constexpr std::uint8_t LowestKey = 21;    // A0
    static constexpr std::uint8_t HighestKey = 108;  // C8

    // What one event does to the answer. The window keeps the task's given note when it
    // starts a new answer, and adds `joins` to it.
    struct Step {
        bool restart = false;               // clear the answer first
        std::optional<std::uint8_t> joins;  // the key that joins it, if any

        friend bool operator==(const Step&, const Step&) = default;
    };

    Step Take(const NoteEvent& event);

    // Forgets every key held: no source is left to release them.
    void LetGo() { hands_.clear(); }

    bool AllKeysUp() const;

  private:
    // What one source's channel holds.
    struct Hand {
        std::bitset<128> down;
        std::bitset<128> sustained;  // released while the pedal was down
        bool pedal = false;
    };
    std::map<std::pair<std::uint16_t, std::uint8_t>, Hand> hands_;  // by source, channel
};

}  // namespace triadora
