// SPDX-License-Identifier: GPL-3.0-or-later
#include "Limiter.h"

#include <algorithm>
#include <cmath>

namespace triadora {

Limiter::Limiter(int sampleRate)
    : recovery_(static_cast<float>(std::exp(-1.0 / (Recovery * sampleRate)))) {}

void Limiter::Process(float* stereo, int frames) {
    stats_.frames += frames;
    for (int i = 0; i < frames; ++i) {
        float* frame = stereo + 2 * i;
        const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
        stats_.peakIn = std::max(stats_.peakIn, peak);
        reduction_ *= recovery_;
        // Within a hair of 1 the gain is 1: a sound that has stopped needing it is left exact.
        if (reduction_ < 1e-4F) reduction_ = 0.0F;
        if (peak * (1.0F - reduction_) > Ceiling) reduction_ = 1.0F - Ceiling / peak;
        if (reduction_ > 0.0F) {
            ++stats_.framesLimited;
            const float gain = 1.0F - reduction_;
            frame[0] = std::clamp(frame[0] * gain, -Ceiling, Ceiling);
            frame[1] = std::clamp(frame[1] * gain, -Ceiling, Ceiling);
        }
    }
}

}  // namespace triadora
