// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace metronome {

struct DecodedWave;

// Plays one wave over and over at the device's rate as one continuous stream. The read
// position is an integer sample index plus an exact fraction, so the loop never drifts: at
// 8000 -> 48000 every period is exactly six times the wave's length in device frames.
// Between samples it interpolates linearly, wrapping from the last sample to the first.
class LoopResampler {
  public:
    explicit LoopResampler(int deviceRate);

    // Begins the given wave at its first sample; nullptr gives silence.
    void Start(const DecodedWave* wave);
    // Writes frames of interleaved float audio, the same signal on every channel.
    void Render(float* out, std::size_t frames, std::size_t channels);

    int DeviceRate() const { return deviceRate_; }

  private:
    int deviceRate_;
    const DecodedWave* wave_ = nullptr;
    std::size_t index_ = 0;
    // Position between index_ and index_ + 1 is frac_ / den_; each frame advances it by step_.
    std::uint64_t frac_ = 0;
    std::uint64_t step_ = 1;
    std::uint64_t den_ = 1;
};

}  // namespace metronome
