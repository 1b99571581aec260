// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace triadora {

// For measuring: from a note-on sent while the synth was silent to the first audible sample
// handed to the sound device, in wall time and in frames rendered in between.
// Threads: Arm and Last on the window's thread, Inspect on the audio thread; atomics only.
class OnsetProbe {
public:
    struct Onset {
        std::chrono::nanoseconds Delay{};
        std::int64_t Frames = 0;
        std::int64_t Count = 0;  // onsets measured so far
    };

    void Arm();
    void Inspect(const float* samples, int frames, int channels);
    std::optional<Onset> Last() const;

private:
    std::atomic<std::int64_t> framesRendered_{0};
    std::atomic<bool> silent_{true};
    std::atomic<bool> pending_{false};
    std::atomic<std::int64_t> sendFrame_{0};
    std::atomic<std::int64_t> sendTimeNs_{0};
    std::atomic<std::int64_t> delayNs_{-1};
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::int64_t> count_{0};
};

}  // namespace triadora
