// SPDX-License-Identifier: GPL-3.0-or-later
#include "Limiter.h"

#include <algorithm>
#include <cmath>

namespace triadora {

Limiter::Limiter(int sampleRate)
    : recovery_(static_cast<float>(1.0 - std::exp(-1.0 / (Recovery * sampleRate)))) {}

void Limiter::Process(float* stereo, int frames) {
    stats_.frames += frames;
    for (int i = 0; i < frames; ++i) {
        float* frame = stereo + 2 * i;
        const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
        stats_.peakIn = std::max(stats_.peakIn, peak);
        if (gain_ < 1.0F) gain_ = std::min(1.0F, gain_ + (1.0F - gain_) * recovery_);
        // Within a hair of 1 the gain is 1: a sound that has stopped needing it is left exact.
        if (gain_ > 0.9999F) gain_ = 1.0F;
        if (peak * gain_ > Ceiling) gain_ = Ceiling / peak;
        if (gain_ < 1.0F) {
            ++stats_.framesLimited;
            frame[0] *= gain_;
            frame[1] *= gain_;
        }
    }
}

}  // namespace triadora
