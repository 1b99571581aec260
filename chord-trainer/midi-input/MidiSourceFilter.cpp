// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiSourceFilter.h"

#include <algorithm>

namespace triadora {

// Judges a port by its whole name and by the client part before the first colon; a name without a
// colon is refused.
bool MidiSourceFilter::Accepts(MidiSystem system, std::string_view portName,
                               bool alsaInUse) const {
    const auto colon = portName.find(':');
    if (portName.empty() || colon == std::string_view::npos) return false;
    const std::string_view client = portName.substr(0, colon);
    if (IsOwnClient(client)) return false;
    if (portName.find("Midi Through") != std::string_view::npos) return false;
    if (system == MidiSystem::Jack && alsaInUse && (client == "a2j" || client == "Midi-Bridge"))
        return false;
    return true;
}

bool MidiSourceFilter::IsOwnClient(std::string_view client) const {
    if (!client.starts_with(ownClient_)) return false;
    const std::string_view rest = client.substr(ownClient_.size());
    if (rest.empty()) return true;
    // The empty check above keeps substr(1) in range. With "Triadora" as own client, "Triadora-01"
    // is ours, while "Triadora-" and "Triadora2" are not.
    const std::string_view digits = rest.substr(1);
    return rest.front() == '-' && !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace triadora
