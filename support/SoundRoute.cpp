// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundRoute.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace suite {

namespace {

// Decides when a released stream closes and how long to wait between tries at a server, and
// carries state from the audio side to other threads. SoundStatus guards its state with a mutex
// and wakes waiters when a stream opens, closes or fails. HeardClock uses a sequence count instead
// of a lock, so the audio thread never waits: Note and Forget make the count odd, write, then make
// it even, and At retries if the count was odd or moved.
constexpr float kQuietLevel = 1e-4F;
// Below the sound servers' own threads (PulseAudio 5 with rtkit's limit of 20, PipeWire 88
// clamped to 20), above every ordinary program.
constexpr int kRealtimePriority = 10;

}  // namespace

SoundClock::time_point CloseTime(const SoundWish& wish, SoundClock::time_point lastAudible,
                                 SoundClock::duration queued) {
    if (wish.held) return SoundClock::time_point::max();
    if (!wish.quietFor) return wish.closeAt;
    return lastAudible + queued + *wish.quietFor;
}

std::chrono::milliseconds RetryDelay(const RetrySchedule& schedule, int failuresInARow) {
    auto delay = std::min(schedule.first, schedule.most);
    // Stops doubling at the cap, so a long run of failures neither overflows nor loops on. With
    // 250 and 4000 ms, 0 failures give 250, 1 gives 500, and 4 or more give 4000.
    for (int i = 0; i < failuresInARow && delay < schedule.most; ++i)
        delay = std::min(schedule.most, delay * 2);
    return delay;
}

// `count` is in samples, not frames: interleaved stereo needs frames * 2. An empty buffer is
// quiet.
bool Audible(const float* samples, int count) {
    return std::any_of(samples, samples + count,
                       [](float s) { return s > kQuietLevel || s < -kQuietLevel; });
}

void MakeThisThreadRealtime() {
    thread_local bool done = false;
    if (done) return;
    // Set before the attempt, so a refused request is not repeated on every callback.
    done = true;
    const int policy = sched_getscheduler(0);
    if (policy == SCHED_FIFO || policy == SCHED_RR) return;
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    // The result is ignored: if refused, the thread keeps its ordinary scheduling. Children it
    // forks do not inherit the real-time policy.
    sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

void SoundStatus::Attempting() {
    const std::lock_guard lock(mutex_);
    // No notify: this can only make WaitOpen wait longer. It must come before WaitOpen, which
    // otherwise returns at once on a closed stream.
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
    // A failed attempt ends the wait too, so the result is read from opened_, not from the
    // predicate.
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

// Capping `queued` at the rendered count keeps the unsigned subtraction from wrapping. With 10000
// rendered and 2048 queued, frame 7952 is heard.
void HeardClock::Note(std::uint64_t queued, SoundClock::time_point at, int rate) {
    const std::uint64_t rendered = rendered_.load(std::memory_order_relaxed);
    const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    // Released, so that a reader that takes any of them also sees the odd count before them
    // when it reads the count again (no fences: ThreadSanitizer does not follow them).
    heardFrame_.store(rendered - std::min(queued, rendered), std::memory_order_release);
    at_.store(at.time_since_epoch().count(), std::memory_order_release);
    rate_.store(rate, std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
}

void HeardClock::Forget() {
    const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    // A zero rate alone marks the note void; the rendered count runs on, so later positions stay
    // in step with the client's.
    rate_.store(0, std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
}

std::optional<HeardClock::Heard> HeardClock::At(SoundClock::time_point when) const {
    for (;;) {
        const std::uint64_t before = seq_.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        const std::uint64_t heard = heardFrame_.load(std::memory_order_acquire);
        const SoundClock::time_point at{SoundClock::duration(at_.load(std::memory_order_acquire))};
        const int rate = rate_.load(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != before) continue;
        if (rate <= 0) return std::nullopt;
        // The device plays on at its rate; it cannot play what was not rendered.
        const std::uint64_t rendered = rendered_.load(std::memory_order_relaxed);
        const double since = std::chrono::duration<double>(when - at).count();
        // Signed, since `when` may lie before the note. From frame 7952 at 48000 Hz, 5 ms later
        // adds 240 and gives 8192, or the rendered count if that is lower.
        const auto ahead = static_cast<std::int64_t>(std::llround(since * rate));
        const auto frame = static_cast<std::int64_t>(heard) + ahead;
        const auto clamped = static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(rendered)));
        return Heard{clamped, when, rate};
    }
}

}  // namespace suite
