// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace servers {

// Time this machine stood still under every program: what the hypervisor took from its CPUs
// ("steal" in /proc/stat, sampled every 5 ms), and how late a real-time probe on each CPU woke
// from a 2 ms sleep (a virtual CPU stopped while idle shows no steal, but its probe wakes late).
// A CPU stopped for 100 ms stops every thread on it, the sound server's real-time ones too, and
// no stream of a few tens of milliseconds survives that, whatever the program does: a fault in
// the recording is the program's only when no such stop came with it.
class StealWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StealWatch();
    ~StealWatch();
    StealWatch(const StealWatch&) = delete;
    StealWatch& operator=(const StealWatch&) = delete;

    // The longest stop of one CPU between `from` and `to`: its steal (to the 10 ms the kernel
    // counts in) or its probe's lateness, whichever is more.
    std::chrono::milliseconds Within(Clock::time_point from, Clock::time_point to) const;
    // The same over the whole watch.
    std::chrono::milliseconds Total() const;

  private:
    struct Sample {
        Clock::time_point at;
        std::vector<std::uint64_t> ticks;  // per CPU
    };
    struct Stall {
        Clock::time_point from;
        Clock::time_point to;
    };
    void Run();
    void Probe(int cpu);

    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::vector<Stall> stalls_;
    std::vector<std::thread> probes_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace servers
