// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace metronome {

inline constexpr int kFirstWave = 252;
inline constexpr int kToneWave = 291;
inline constexpr int kWaveCount = 40;

inline constexpr int kBeatRate = 8000;
inline constexpr int kToneRate = 44100;
inline constexpr int kClickLength = 548;
inline constexpr int kToneLength = 44000;
inline constexpr std::int16_t kToneLevel = 5075;

// Samples of one beat period for each tempo of the list, in list order (resources 252..290).
// Each is within 8 samples of 480000 / tempo and even, so no pad byte follows the data.
std::span<const int> BeatLengths();

// The reference click that opens every beat file; unsigned 8-bit, 128 is silence.
const std::array<std::uint8_t, kClickLength>& Click();

std::vector<std::uint8_t> BeatSamples(int length);

// 439 whole cycles of a square wave at 44100/s, starting with a positive half-wave.
std::vector<std::int16_t> ToneSamples();

// The complete RIFF WAVE file of a resource number 252..291; empty for any other number.
// Only the "fmt " and "data" chunks are written.
std::vector<std::uint8_t> BuildWave(int resourceNumber);

}  // namespace metronome
