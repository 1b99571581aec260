// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopMixer.h"

namespace metronome {

void LoopMixer::Post(const DecodedWave* wave) {
    const std::lock_guard lock(mutex_);
    pending_ = wave;
    ++serial_;
}

void LoopMixer::Restart(int deviceRate) {
    resampler_ = LoopResampler(deviceRate);
    seen_ = kNone;
}

void LoopMixer::Mix(float* out, std::size_t frames, std::size_t channels) {
    const DecodedWave* wave = nullptr;
    std::uint64_t serial = 0;
    {
        const std::lock_guard lock(mutex_);
        wave = pending_;
        serial = serial_;
    }
    const std::uint64_t mixed = framesMixed_.load(std::memory_order_relaxed);
    if (serial != seen_) {
        seen_ = serial;
        resampler_.Start(wave);
        appliedAtFrame_.store(mixed, std::memory_order_relaxed);
        appliedAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        applied_.store(serial, std::memory_order_release);
    }
    resampler_.Render(out, frames, channels);
    framesMixed_.store(mixed + frames, std::memory_order_release);
}

}  // namespace metronome
