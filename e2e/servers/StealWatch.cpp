// SPDX-License-Identifier: GPL-3.0-or-later
#include "StealWatch.h"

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
}

StealWatch::~StealWatch() {
    quit_ = true;
    thread_.join();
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
    return std::chrono::milliseconds(most * 1000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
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
