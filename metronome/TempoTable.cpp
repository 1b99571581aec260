// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempoTable.h"

#include "WaveBuilder.h"

namespace metronome {

// Linear search by exact text: "42 Largo" stands at index 1 and gives 252 + 1 = 253.
std::optional<int> LookupTempo(std::string_view text) {
    for (std::size_t i = 0; i < kTempoTexts.size(); ++i) {
        if (kTempoTexts[i] == text) return kFirstWave + static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace metronome
