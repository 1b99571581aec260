// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundRoute.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace suite {

namespace {

// As a linear amplitude, full scale being 1.0: 20 * log10(0.0001) = -80 dBFS.
constexpr float kQuietLevel = 1e-4F;
// Below the sound servers' own threads (PulseAudio 5 with rtkit's limit of 20, PipeWire 88
// clamped to 20), above every ordinary program.
constexpr int kRealtimePriority = 10;

}  // namespace

// Held wins over both release rules, and quietFor wins over closeAt. With the last audible sample
// rendered at 10.0 s, 200 ms queued and a quietFor of 300 ms, the stream closes at 10.5 s.
SoundClock::time_point CloseTime(const SoundWish& wish, SoundClock::time_point lastAudible,
                                 SoundClock::duration queued) {
    // Only to be compared with: adding a positive duration to max() would overflow.
    if (wish.held) return SoundClock::time_point::max();
    if (!wish.quietFor) return wish.closeAt;
    return lastAudible + queued + *wish.quietFor;
}

// `count` is in samples, frames times channels. A sample of exactly the quiet level is still
// quiet, and an empty buffer is too.
bool Audible(const float* samples, int count) {
    return std::any_of(samples, samples + count,
                       [](float s) { return s > kQuietLevel || s < -kQuietLevel; });
}

void MakeThisThreadRealtime() {
    thread_local bool done = false;
    if (done) return;
    // Set before the attempt, so a thread that is refused does not repeat the system calls on
    // later runs.
    done = true;
    const int policy = sched_getscheduler(0);
    if (policy == SCHED_FIFO || policy == SCHED_RR) return;
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    // The result is ignored: without the permission the thread plays on with ordinary scheduling.
    // The reset flag keeps threads and processes it starts from inheriting real time.
    sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

void SoundStatus::Attempting() {
    const std::lock_guard lock(mutex_);
    // Nobody is notified, since this can make neither wait's condition true.
    attempting_ = true;
}

void SoundStatus::Open(const SoundFormat& format) {
    const std::lock_guard lock(mutex_);
    opened_ = format;
    error_.clear();
    ++opens_;
    attempting_ = false;
    changed_.notify_all();
}

void SoundStatus::Closed() {
    const std::lock_guard lock(mutex_);
    // error_ is left as it was, so a reason given by Failed can still be read after a close.
    opened_.reset();
    attempting_ = false;
    changed_.notify_all();
}

void SoundStatus::Failed(const std::string& why) {
    const std::lock_guard lock(mutex_);
    opened_.reset();
    error_ = why;
    attempting_ = false;
    changed_.notify_all();
}

bool SoundStatus::WaitOpen(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // With no attempt under way this returns at once; Closed and Failed clear attempting_, so they
    // end the wait before `limit`.
    changed_.wait_for(lock, limit, [this] { return opened_ || !attempting_; });
    return opened_.has_value();
}

bool SoundStatus::WaitClosed(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !opened_; });
}

std::optional<SoundFormat> SoundStatus::Opened() const {
    const std::lock_guard lock(mutex_);
    return opened_;
}

std::string SoundStatus::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

std::uint64_t SoundStatus::Opens() const {
    const std::lock_guard lock(mutex_);
    return opens_;
}

}  // namespace suite
