// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

namespace notation {

// The trainers' random source: seeded from the clock in the programs, by the test in tests.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // Never copied: a copy would draw the same numbers again.
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    Random(Random&&) = default;
    Random& operator=(Random&&) = default;

    static Random FromClock() {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                           std::chrono::system_clock::now().time_since_epoch().count();
        return Random(static_cast<std::uint32_t>(ticks ^ (ticks >> 32)));
    }

    // Uniform over 0..n-1; n must be positive.
    int operator()(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }

    // The draws as the tasks take them; this generator must outlive the function.
    std::function<int(int)> Source() {
        return [this](int n) { return (*this)(n); };
    }

private:
    std::mt19937 engine_;
};

}  // namespace notation
