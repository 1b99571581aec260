// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace triadora {

enum class MidiSystem { AlsaSequencer, Jack };

// Which of the MIDI ports a system lists are sources to play from. Port names are as the MIDI
// library gives them: "client:port" on JACK, "client:port client-number:port-number" on the
// ALSA sequencer. Left out are the ports of our own client (by name: JACK renames a second
// client of the same name "name-01"), through ports ("Midi Through", and a bridge's copy of
// one), and, while the ALSA sequencer is in use too, the JACK ports that bridge it (a2jmidid's
// "a2j", PipeWire's "Midi-Bridge"), so that a keyboard is not heard twice.
class MidiSourceFilter {
public:
    explicit MidiSourceFilter(std::string ownClient) : ownClient_(std::move(ownClient)) {}

    bool Accepts(MidiSystem system, std::string_view portName, bool alsaInUse) const;

private:
    bool IsOwnClient(std::string_view client) const;

    std::string ownClient_;
};

}  // namespace triadora
