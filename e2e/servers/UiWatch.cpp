// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiWatch.h"

namespace servers {

Heartbeat::Heartbeat(std::function<void()> rescue, std::chrono::milliseconds rescueAfter)
    : last_(Clock::now().time_since_epoch().count()) {
    timer_.setInterval(10);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start();
    // Runs on its own thread because a stalled loop delivers no ticks; `rescue` is therefore
    // called off the UI thread.
    watchdog_ = std::thread([this, rescue = std::move(rescue), rescueAfter] {
        while (!quit_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto since = Clock::now() - Clock::time_point(Clock::duration(last_.load()));
            if (since > rescueAfter && !rescued_ && rescue) {
                rescued_ = true;
                rescue();
            }
        }
    });
}

Heartbeat::~Heartbeat() {
    // Set before the join, which waits out the current 50 ms sleep and a `rescue` still running.
    quit_ = true;
    watchdog_.join();
}

void Heartbeat::Tick() {
    const auto now = Clock::now().time_since_epoch().count();
    // The gap includes the normal 10 ms interval, and a stall counts only once the loop ticks
    // again.
    const auto gap = now - last_.exchange(now);
    if (gap > longest_) longest_ = gap;
}

std::chrono::milliseconds Heartbeat::LongestStall() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(longest_.load()));
}

void Heartbeat::Reset() {
    // Restarting `last_` too keeps time before the reset out of the next gap; `rescued_` stays
    // set.
    last_ = Clock::now().time_since_epoch().count();
    longest_ = 0;
}

}  // namespace servers
