// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopMixer.h"

namespace metronome {

static_assert(sizeof(void*) == 8, "the request word packs a 64-bit address");

std::uint64_t LoopMixer::Post(const DecodedWave* wave) {
    const auto address = reinterpret_cast<std::uintptr_t>(wave);
    // Serials run 1 to 65535, then 0; the first request gets 1, so it differs from the initial
    // seen_ of 0 and Mix takes it.
    serial_ = (serial_ + 1) & 0xFFFF;
    request_.store((serial_ << kSerialShift) | (address & kAddressMask), std::memory_order_release);
    return serial_;
}

void LoopMixer::Restart(int deviceRate) {
    resampler_ = LoopResampler(deviceRate);
    // No 16-bit serial equals kNone, so the next Mix takes the latest request again even though
    // its serial has not changed.
    seen_ = kNone;
}

void LoopMixer::Mix(float* out, std::size_t frames, std::size_t channels) {
    const std::uint64_t request = request_.load(std::memory_order_acquire);
    const std::uint64_t serial = request >> kSerialShift;
    const auto* wave =
        reinterpret_cast<const DecodedWave*>(static_cast<std::uintptr_t>(request & kAddressMask));
    const std::uint64_t mixed = framesMixed_.load(std::memory_order_relaxed);
    if (serial != seen_) {
        seen_ = serial;
        resampler_.Start(wave);
        appliedAtFrame_.store(mixed, std::memory_order_relaxed);
        appliedAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        // Stored last: once HasApplied sees this serial, the resampler has already left the old
        // wave, and the frame and time above are visible too.
        applied_.store(serial, std::memory_order_release);
    }
    resampler_.Render(out, frames, channels);
    // Only Mix writes this count, so load and store suffice; Restart leaves it running on.
    framesMixed_.store(mixed + frames, std::memory_order_release);
}

}  // namespace metronome
