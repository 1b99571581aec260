// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace servers {

// Time the hypervisor took this virtual machine's CPUs away ("steal" in /proc/stat), sampled
// every 5 ms on a thread of its own. A CPU taken for 100 ms stops every thread on it, the
// sound server's real-time ones too, and no stream of a few tens of milliseconds survives
// that, whatever the program does: a fault found in the recording is the program's only when
// no steal came with it.
class StealWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StealWatch();
    ~StealWatch();
    StealWatch(const StealWatch&) = delete;
    StealWatch& operator=(const StealWatch&) = delete;

    // The most time taken from one CPU between `from` and `to` (to the 10 ms the kernel
    // counts in).
    std::chrono::milliseconds Within(Clock::time_point from, Clock::time_point to) const;
    // The same over the whole watch.
    std::chrono::milliseconds Total() const;

  private:
    struct Sample {
        Clock::time_point at;
        std::vector<std::uint64_t> ticks;  // per CPU
    };
    void Run();

    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace servers
