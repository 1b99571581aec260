// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace servers {

// Watches a rectangle of a window from outside, as the X server holds it: grabs it (core
// GetImage) about every millisecond on a thread of its own and notes when the predicate on
// its pixels turns true. What a program shows is judged by its pixels, not by its own word.
class ScreenWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // The rectangle's pixels as 0xRRGGBB, row by row; the previous grab's (empty at first).
    using Shows = std::function<bool(const std::vector<std::uint32_t>& pixels,
                                     const std::vector<std::uint32_t>& before)>;

    // A width of 0 watches the whole window.
    ScreenWatch(const std::string& display, std::uint32_t window, int x, int y, int width,
                int height, Shows shows);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Stops watching; when the predicate turned true: between the grab that saw it and the
    // one before.
    std::vector<Clock::time_point> Stop();
    std::size_t Grabs() const { return grabs_.load(); }
    // After Stop.
    const std::string& Error() const { return error_; }

  private:
    void Run(const std::string& display, std::uint32_t window, int x, int y, int width, int height);

    Shows shows_;
    std::string error_;
    std::atomic<bool> quit_{false};
    std::atomic<std::size_t> grabs_{0};
    std::vector<Clock::time_point> turned_;  // the thread's until it ends
    std::thread thread_;
};

// The onsets' times nearest each of the moments, in ms (+: the moment after the sound), those
// within `within` ms.
std::vector<double> OffsetsToNearest(const std::vector<ScreenWatch::Clock::time_point>& moments,
                                     const std::vector<ScreenWatch::Clock::time_point>& sounds,
                                     double within = 250);
// "median +x ms, worst +y ms (n of m)"
std::string OffsetFigure(std::vector<double> offsets, std::size_t of);

}  // namespace servers
