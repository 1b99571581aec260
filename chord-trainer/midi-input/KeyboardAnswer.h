// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "NoteEvent.h"

namespace triadora {

// Turns the keys played on a MIDI keyboard into the student's answer on the keyboard strip.
// The first key pressed once all keys are up starts a new answer; every key pressed while
// others are still down joins it. Keys are told apart by number alone, whatever the channel,
// while each channel's key is held separately: all keys are up when every channel's are.
// A key pressed again while others are down stays in the answer (pressing is never a toggle:
// a keyboard whose contacts bounce, or two sources playing the same key, must not take a note
// out of a chord). Keys released change nothing: the answer stays on the strip.
class KeyboardAnswer {
public:
    // What one event does to the answer. The window keeps the task's given note when it
    // starts a new answer, and adds `joins` to it.
    struct Step {
        bool restart = false;               // clear the answer first
        std::optional<std::uint8_t> joins;  // the key that joins it, if any

        friend bool operator==(const Step&, const Step&) = default;
    };

    Step Take(const NoteEvent& event);

    // Forgets the answer, for a new task; keys held now stay held, so the next key pressed
    // while they are down joins the new (empty) answer.
    void Clear() { answer_.clear(); }

    // Lets go every key still down and returns their note-offs: for keyboards that went away
    // with keys held, whose own note-offs will never come. The answer stays.
    std::vector<NoteEvent> ReleaseAll();

    const std::set<std::uint8_t>& Answer() const { return answer_; }
    bool AllKeysUp() const { return held_.none(); }

private:
    static constexpr std::size_t Slots = std::size_t{16} * 128;
    std::bitset<Slots> held_;  // channel * 128 + key
    std::set<std::uint8_t> answer_;
};

}  // namespace triadora
