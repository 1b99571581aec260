// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "MidiSourceFilter.h"

namespace triadora {
namespace {

// Runs one filter, built with the name Triadora, over a table of port names and compares its
// verdict with the expected one. Many rows differ from a neighbour in a single point, such as a
// suffix or the ALSA flag, so each such pair fixes where the line between accepted and refused
// runs.
TEST(MidiSourceFilter, WhichPortsAreSources) {
    struct Case {
        MidiSystem system;
        const char* port;
        // Decides the USB Keyboard rows under a2j and Midi-Bridge: the same port is refused while
        // ALSA is in use and accepted when it is not.
        bool alsaInUse;
        bool accepted;
    };
    constexpr auto Alsa = MidiSystem::AlsaSequencer;
    constexpr auto Jack = MidiSystem::Jack;
    const MidiSourceFilter filter("Triadora");
    // On JACK, Triadora-01 is refused like Triadora itself while Triadora-x and Triadora- pass: a
    // hyphen after the name is not enough.
    for (const Case& c : {
             Case{Alsa, "USB Keyboard:USB Keyboard MIDI 1 20:0", true, true},
             Case{Alsa, "VMPK Output:out 128:0", true, true},
             Case{Alsa, "Midi Through:Midi Through Port-0 14:0", true, false},
             Case{Alsa, "Triadora:in 129:0", true, false},
             Case{Alsa, "Triadora Helper:out 130:0", true, true},  // another program's client
             Case{Jack, "vmpk:out", false, true},
             Case{Jack, "system:midi_capture_1", false, true},
             Case{Jack, "Triadora:in", false, false},
             Case{Jack, "Triadora-01:in", false, false},
             Case{Jack, "Triadora-x:out", false, true},
             Case{Jack, "Triadora-:out", false, true},
             Case{Jack, "a2j:USB Keyboard [20] (capture): USB Keyboard MIDI 1", true, false},
             Case{Jack, "a2j:USB Keyboard [20] (capture): USB Keyboard MIDI 1", false, true},
             Case{Jack, "Midi-Bridge:USB Keyboard:(capture_0) USB Keyboard MIDI 1", true, false},
             Case{Jack, "Midi-Bridge:USB Keyboard:(capture_0) USB Keyboard MIDI 1", false, true},
             Case{Jack, "a2j:Midi Through [14] (capture): Midi Through Port-0", false, false},
             Case{Jack, "no colon", false, false},
             Case{Jack, "", false, false},
         }) {
        EXPECT_EQ(filter.Accepts(c.system, c.port, c.alsaInUse), c.accepted) << c.port;
    }
}

}  // namespace
}  // namespace triadora
