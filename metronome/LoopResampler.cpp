// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopResampler.h"

#include <algorithm>
#include <numeric>

#include "WaveDecoder.h"

namespace metronome {

// Steps through a wave in exact integer fractions of a sample: Start reduces the two rates to
// step_ / den_, and Render advances by that ratio per frame, keeping its position between calls.
// The device rate is held at 1 or more, so den_ is never zero.
LoopResampler::LoopResampler(int deviceRate) : deviceRate_(std::max(deviceRate, 1)) {}

void LoopResampler::Start(const DecodedWave* wave) {
    // An empty wave or one without a positive rate becomes silence, so Render can index without
    // checks.
    wave_ = wave != nullptr && !wave->samples.empty() && wave->rate > 0 ? wave : nullptr;
    index_ = 0;
    frac_ = 0;
    if (wave_ != nullptr) {
        const auto in = static_cast<std::uint64_t>(wave_->rate);
        const auto out = static_cast<std::uint64_t>(deviceRate_);
        const std::uint64_t g = std::gcd(in, out);
        // 44100 to 48000 has the divisor 300, giving 147 / 160.
        step_ = in / g;
        den_ = out / g;
    }
}

void LoopResampler::Render(float* out, std::size_t frames, std::size_t channels) {
    if (wave_ == nullptr) {
        std::fill_n(out, frames * channels, 0.0F);
        return;
    }
    const float* s = wave_->samples.data();
    const std::size_t n = wave_->samples.size();
    const auto den = static_cast<float>(den_);
    for (std::size_t f = 0; f < frames; ++f) {
        const float a = s[index_];
        const float b = s[index_ + 1 == n ? 0 : index_ + 1];
        const float v = frac_ == 0 ? a : a + (b - a) * (static_cast<float>(frac_) / den);
        for (std::size_t c = 0; c < channels; ++c) *out++ = v;
        frac_ += step_;
        // A loop, since one frame can pass several samples: 48000 to 8000 gives 6 / 1.
        while (frac_ >= den_) {
            frac_ -= den_;
            if (++index_ == n) index_ = 0;
        }
    }
}

}  // namespace metronome
