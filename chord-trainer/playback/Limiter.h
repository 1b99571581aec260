// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace triadora {

// Keeps the synth's stereo output under Ceiling whatever is played: ten keys at full velocity
// add up far past full scale, and clipping would crackle. The gain drops at once to what the
// loudest sample needs (no sample passes the ceiling, and no look-ahead delays a key) and comes
// back slowly, so a chord is turned down as a whole, not bent wave by wave. Below the ceiling it
// does nothing: a chord of "Послушать" at its usual velocity passes untouched.
class Limiter {
  public:
    static constexpr float Ceiling = 0.891F;  // -1 dBFS
    // How fast the gain comes back: a time constant, in seconds.
    static constexpr double Recovery = 0.25;

    explicit Limiter(int sampleRate);

    void Process(float* stereo, int frames);
    // Silence went by instead (not rendered): the gain is back.
    void Rest() { reduction_ = 0.0F; }

    // For measuring: the loudest sample it was given, and the frames it turned down.
    struct Stats {
        float peakIn = 0.0F;
        std::int64_t frames = 0;
        std::int64_t framesLimited = 0;
    };
    const Stats& Seen() const { return stats_; }
    void ResetStats() { stats_ = {}; }

  private:
    float reduction_ = 0.0F;  // 1 - the gain: it decays by a factor, exact at any size
    float recovery_;          // that factor, per frame
    Stats stats_;
};

}  // namespace triadora
