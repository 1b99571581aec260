// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnsetProbe.h"

#include <algorithm>
#include <cmath>

namespace triadora {

namespace {

// Measures how long a requested sound takes to show up in rendered audio, in nanoseconds and in
// frames. Arm records the start and sets pending_, Inspect looks through each buffer it is given
// and closes the measurement at the first audible sample, and Last returns the latest result. The
// release stores to pending_ and count_ publish the relaxed values written before them.
constexpr float AudibleLevel = 1e-5F;  // -100 dBFS: the synth writes exact zeros when idle

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void OnsetProbe::Arm() {
    // Starts only from silence and with nothing pending; otherwise sound already playing would
    // pass for the new onset, or a chord's second note would move the start.
    if (silent_.load(std::memory_order_relaxed) && !pending_.load(std::memory_order_relaxed)) {
        sendTimeNs_.store(NowNs(), std::memory_order_relaxed);
        sendFrame_.store(framesRendered_.load(std::memory_order_acquire), std::memory_order_relaxed);
        pending_.store(true, std::memory_order_release);
    }
}

void OnsetProbe::Inspect(const float* samples, int frames, int channels) {
    const std::int64_t start = framesRendered_.load(std::memory_order_relaxed);
    const float* end = samples + frames * channels;
    const float* audible =
        std::find_if(samples, end, [](float s) { return std::fabs(s) > AudibleLevel; });
    if (audible != end && pending_.load(std::memory_order_acquire)) {
        // Samples are interleaved, so dividing by channels gives the frame: with 2 channels,
        // sample 131 is frame 65 of the buffer.
        const std::int64_t frame = start + (audible - samples) / channels;
        frames_.store(frame - sendFrame_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        delayNs_.store(NowNs() - sendTimeNs_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_release);
        pending_.store(false, std::memory_order_relaxed);
    }
    // Updated for every buffer, pending or not, because the next Arm depends on it.
    silent_.store(audible == end, std::memory_order_relaxed);
    framesRendered_.store(start + frames, std::memory_order_release);
}

std::optional<OnsetProbe::Onset> OnsetProbe::Last() const {
    const std::int64_t count = count_.load(std::memory_order_acquire);
    if (count == 0) {
        return std::nullopt;
    }
    return Onset{std::chrono::nanoseconds(delayNs_.load(std::memory_order_relaxed)),
                 frames_.load(std::memory_order_relaxed), count};
}

}  // namespace triadora
