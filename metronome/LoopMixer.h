// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "LoopResampler.h"

namespace metronome {

// Hands loop requests from the user-interface thread to the audio callback. A request takes
// effect at the start of the next buffer the callback fills, from the new wave's first sample.
//
// Threads: Start and Stop on the user-interface thread; Mix on the audio thread; Restart with
// no Mix running. The hand-off is one atomic word, so Mix never waits for the other side: no
// lock is shared with the user-interface thread.
class LoopMixer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LoopMixer(int deviceRate) : resampler_(deviceRate) {}

    // User-interface thread. The wave must be kept until HasApplied says a later request
    // reached the callback. Each returns its request's serial.
    std::uint64_t Start(const DecodedWave* wave) { return Post(wave); }
    std::uint64_t Stop() { return Post(nullptr); }
    // User-interface thread: whether the callback has taken the request of that serial (or a
    // later one), so that it no longer reads any wave requested before it. Serials wrap at
    // 2^16: this holds while fewer than 2^15 requests wait for a callback.
    bool HasApplied(std::uint64_t serial) const {
        const std::uint64_t applied = applied_.load(std::memory_order_acquire);
        return ((applied - serial) & 0xFFFF) < 0x8000;
    }

    // While no Mix call runs (a new stream, before its first callback): the device's rate, and
    // the latest request begins again from its first sample.
    void Restart(int deviceRate);

    // Audio thread: fills one device buffer of interleaved float frames.
    void Mix(float* out, std::size_t frames, std::size_t channels);

    // Any thread: frames mixed so far, and when and at which frame the latest request reached
    // the callback (for measuring, and for placing the beats the lamp shows; a new stream or a
    // drop begins the request again, at a new frame).
    std::uint64_t FramesMixed() const { return framesMixed_.load(std::memory_order_acquire); }
    std::uint64_t AppliedRequests() const { return applied_.load(std::memory_order_acquire); }
    Clock::time_point AppliedAt() const {
        return Clock::time_point(Clock::duration(appliedAt_.load(std::memory_order_acquire)));
    }
    std::uint64_t AppliedAtFrame() const { return appliedAtFrame_.load(std::memory_order_acquire); }

  private:
    std::uint64_t Post(const DecodedWave* wave);

    // The latest request: the wave's address in the low 48 bits (user-space addresses on
    // 64-bit Linux fit in 47), a request count in the high 16, so one load gives both, and a
    // repeated request for the same wave still starts it again.
    static constexpr int kSerialShift = 48;
    static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kSerialShift) - 1;
    std::atomic<std::uint64_t> request_{0};
    std::uint64_t serial_ = 0;  // user-interface thread only

    // Audio thread only (and Restart).
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t seen_ = 0;
    LoopResampler resampler_;

    std::atomic<std::uint64_t> framesMixed_{0};
    std::atomic<std::uint64_t> applied_{0};
    std::atomic<Clock::rep> appliedAt_{0};
    std::atomic<std::uint64_t> appliedAtFrame_{0};
};

}  // namespace metronome
