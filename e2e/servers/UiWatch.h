// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace servers {

// Measures how long the event loop of this (UI) thread goes without turning: a 10 ms timer
// and the longest gap between its ticks. A watchdog thread calls `rescue` once when the
// loop has stood still for `rescueAfter`, so a test of a hang ends (by thawing the server)
// and reports the stall instead of hanging itself.
class Heartbeat : public QObject {
  public:
    explicit Heartbeat(std::function<void()> rescue = {},
                       std::chrono::milliseconds rescueAfter = std::chrono::seconds(6));
    ~Heartbeat() override;
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    std::chrono::milliseconds LongestStall() const;
    void Reset();
    bool Rescued() const { return rescued_; }

  private:
    void Tick();

    using Clock = std::chrono::steady_clock;
    QTimer timer_;
    std::atomic<Clock::rep> last_;
    std::atomic<Clock::rep> longest_{0};
    std::atomic<bool> rescued_{false};
    std::atomic<bool> quit_{false};
    std::thread watchdog_;
};

}  // namespace servers
