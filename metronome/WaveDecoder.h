// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace metronome {

// One sound ready to loop: mono samples in -1..1 at their own rate.
struct DecodedWave {
    int rate = 0;
    std::vector<float> samples;
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE file (PCM, 8-bit unsigned or 16-bit
// signed, any number of channels, mixed down to mono). Nothing for a malformed file, another
// encoding or an empty "data" chunk: a loop of no samples cannot be played.
std::optional<DecodedWave> DecodeWave(std::span<const std::uint8_t> file);

}  // namespace metronome
