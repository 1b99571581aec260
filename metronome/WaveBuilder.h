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

// The bars' other clicks, each made from the reference click by one rule: its 35-sample burst
// at the reference pitch or an octave up (every second sample), its swings about the centre
// scaled by level, and the reference's decay after the burst or none. Each starts at its
// first sample and ends before sample 548.
struct ClickRule {
    bool octaveUp;
    int levelNum;
    int levelDen;
    bool decay;
};
// The downbeat: higher and louder than a beat.
inline constexpr ClickRule kAccentClick{true, 5, 4, true};
// The first beat of each later group of three in 6/8, 9/8, 12/8: higher, as loud as a beat.
inline constexpr ClickRule kLightAccentClick{true, 1, 1, true};
// Between the beats: a short tick at half the level, with no decay.
inline constexpr ClickRule kSubdivisionClick{true, 1, 2, false};
// {false, 1, 1, true} gives Click() itself.
std::vector<std::uint8_t> ShapeClick(const ClickRule& rule);

// A beat or bar file of these samples (8-bit at kBeatRate): "fmt " and "data" only.
std::vector<std::uint8_t> BeatWave(std::span<const std::uint8_t> samples);

// 439 whole cycles of a square wave at 44100/s, starting with a positive half-wave.
std::vector<std::int16_t> ToneSamples();

// The complete RIFF WAVE file of a resource number 252..291, as the player loops it at the
// default bar; empty for any other number.
// Only the "fmt " and "data" chunks are written.
std::vector<std::uint8_t> BuildWave(int resourceNumber);

}  // namespace metronome
