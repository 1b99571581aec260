// SPDX-License-Identifier: GPL-3.0-or-later
#include "StealWatch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace servers {

namespace {

// The steal column of each "cpuN" line, in clock ticks.
std::vector<std::uint64_t> ReadSteal() {
    std::ifstream stat("/proc/stat");
    std::vector<std::uint64_t> steal;
    std::string line;
    while (std::getline(stat, line)) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream fields(line);
        std::string name;
        std::uint64_t value = 0;
        fields >> name;
        for (int column = 0; column < 8 && fields >> value; ++column) {
        }
        steal.push_back(value);  // the eighth: user nice system idle iowait irq softirq steal
    }
    return steal;
}

}  // namespace

StealWatch::StealWatch() {
    samples_.push_back({Clock::now(), ReadSteal()});
    thread_ = std::thread([this] { Run(); });
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < cpus; ++cpu) probes_.emplace_back([this, cpu] { Probe(cpu); });
}

StealWatch::~StealWatch() {
    quit_ = true;
    thread_.join();
    for (std::thread& probe : probes_) probe.join();
}

void StealWatch::Probe(int cpu) {
    // Above the busy loops and the sound servers' own threads, on one CPU: only a stopped
    // CPU (or the kernel) keeps it from waking on time. Without the right to real-time
    // scheduling it measures nothing and records nothing.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(cpu), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    sched_param param{};
    param.sched_priority = 95;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
    constexpr auto kPeriod = std::chrono::milliseconds(2);
    constexpr auto kStopped = std::chrono::milliseconds(10);
    while (!quit_) {
        const auto before = Clock::now();
        const timespec pause{0, std::chrono::nanoseconds(kPeriod).count()};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        const auto after = Clock::now();
        if (after - before > kPeriod + kStopped) {
            const std::lock_guard lock(mutex_);
            stalls_.push_back({before + kPeriod, after});
        }
    }
}

void StealWatch::Run() {
    while (!quit_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Sample sample{Clock::now(), ReadSteal()};
        const std::lock_guard lock(mutex_);
        samples_.push_back(std::move(sample));
    }
}

std::chrono::milliseconds StealWatch::Within(Clock::time_point from, Clock::time_point to) const {
    const std::lock_guard lock(mutex_);
    const auto byTime = [](const Sample& s, Clock::time_point t) { return s.at < t; };
    // The last sample at or before `from` and the first at or after `to`.
    auto first = std::lower_bound(samples_.begin(), samples_.end(), from, byTime);
    if (first != samples_.begin() && (first == samples_.end() || first->at > from)) --first;
    auto last = std::lower_bound(samples_.begin(), samples_.end(), to, byTime);
    if (last == samples_.end()) --last;
    if (first == samples_.end() || last <= first) return std::chrono::milliseconds(0);
    std::uint64_t most = 0;
    for (std::size_t cpu = 0; cpu < std::min(first->ticks.size(), last->ticks.size()); ++cpu) {
        most = std::max(most, last->ticks[cpu] - first->ticks[cpu]);
    }
    auto longest =
        std::chrono::milliseconds(most * 1000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
    for (const Stall& stall : stalls_) {
        if (stall.to < from || stall.from > to) continue;
        longest = std::max(longest,
                           std::chrono::duration_cast<std::chrono::milliseconds>(stall.to - stall.from));
    }
    return longest;
}

std::chrono::milliseconds StealWatch::Total() const {
    Clock::time_point from;
    Clock::time_point to;
    {
        const std::lock_guard lock(mutex_);
        from = samples_.front().at;
        to = samples_.back().at;
    }
    return Within(from, to);
}

}  // namespace servers
