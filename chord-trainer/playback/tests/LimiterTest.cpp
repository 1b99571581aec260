// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Limiter.h"

namespace triadora {
namespace {

constexpr int Rate = 48000;

// A stereo sine of `amplitude` for `seconds`, the right channel at half of it.
std::vector<float> Sine(double amplitude, double seconds, double hz = 220.0) {
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * Rate));
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        const double s =
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / Rate);
        out[2 * i] = static_cast<float>(s);
        out[2 * i + 1] = static_cast<float>(s / 2);
    }
    return out;
}

float Peak(const std::vector<float>& s, std::size_t from = 0) {
    float peak = 0.0F;
    for (std::size_t i = from; i < s.size(); ++i) peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

TEST(Limiter, KeepsUnderTheCeilingAndLeavesTheRestExact) {
    struct Case {
        double amplitude;
        bool touched;
    };
    for (const Case c : {Case{0.3, false}, Case{0.89, false}, Case{0.95, true}, Case{2.0, true},
                         Case{8.0, true}}) {
        SCOPED_TRACE(c.amplitude);
        Limiter limiter(Rate);
        const std::vector<float> in = Sine(c.amplitude, 0.5);
        std::vector<float> out = in;
        limiter.Process(out.data(), static_cast<int>(out.size() / 2));
        EXPECT_LE(Peak(out), Limiter::Ceiling);
        EXPECT_EQ(out == in, !c.touched);
        EXPECT_EQ(limiter.Seen().framesLimited > 0, c.touched);
        // Turned down as a whole: after the first wave the level holds (no wave bent flat).
        if (c.touched) {
            EXPECT_GT(Peak(out, out.size() / 2), 0.95F * Limiter::Ceiling);
        }
    }
}

// After a loud chord the gain comes back within a second or so, and a quiet sound that follows
// is left exact again.
TEST(Limiter, GivesTheGainBackAfterALoudPassage) {
    Limiter limiter(Rate);
    std::vector<float> loud = Sine(3.0, 0.2);
    limiter.Process(loud.data(), static_cast<int>(loud.size() / 2));
    std::vector<float> quiet = Sine(0.2, 3.0);
    const std::vector<float> expected = quiet;
    limiter.Process(quiet.data(), static_cast<int>(quiet.size() / 2));
    const std::size_t late = quiet.size() - 2 * Rate / 2;  // the last half second
    EXPECT_TRUE(std::equal(quiet.begin() + static_cast<std::ptrdiff_t>(late), quiet.end(),
                           expected.begin() + static_cast<std::ptrdiff_t>(late)));
    const std::vector<float> first(quiet.begin(), quiet.begin() + 2 * Rate / 20);
    EXPECT_LT(Peak(first), 0.15F) << "at first still turned down";
}

}  // namespace
}  // namespace triadora
