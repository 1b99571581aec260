// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// What the two ways to the sound card share: the server's stream (PulseStream) and SDL's
// device (SdlStream). Both follow what the window's thread wants of them (a SoundWish), render
// through the same client, and publish what happened in a SoundStatus.
namespace suite {

using SoundClock = std::chrono::steady_clock;

struct SoundFormat {
    int rate = 0;
    int channels = 0;
    int frames = 0;  // per request of the device or the server
};

// The one who renders: a metronome loop, a synth.
class SoundClient {
  public:
    virtual ~SoundClient() = default;
    // Before a stream's first Render, with no Render running: each stream, and each resume of a
    // paused one, starts afresh. On a server under libpulse's loop lock (its loop thread for a
    // new stream, the thread whose Hold resumed a paused one); on SDL's device, its worker.
    virtual void Opened(const SoundFormat& format) = 0;
    // The audio thread (the server's loop thread, or SDL's): `frames` interleaved float frames
    // of `channels` channels. Must not wait, sleep, lock or allocate.
    virtual void Render(float* out, int frames, int channels) = 0;
    // What was rendered and not yet heard has been thrown away; the next Render is heard at
    // once. On the thread that asked for the drop, with no Render running.
    virtual void Dropped() {}
};

// When a stream that is no longer held closes (pauses, on a server).
struct SoundWish {
    bool held = false;
    SoundClock::time_point closeAt{};                // a plain release: at this time
    std::optional<SoundClock::duration> quietFor;    // or once quiet for this long
};

// The time a stream released by `wish` closes, given the last audible sample it rendered and
// how long the server takes to play what it holds (a sound rendered ahead is still to be heard).
SoundClock::time_point CloseTime(const SoundWish& wish, SoundClock::time_point lastAudible,
                                 SoundClock::duration queued);

// How long a stream waits before it tries again to reach a sound server that did not answer:
// `first` after the first failure, twice as long after each further one in a row, never longer
// than `most`. A server restarted is found within a few seconds; one that stays away costs a
// try every `most`.
struct RetrySchedule {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds most{4000};
};

// The wait before the next try, after `failuresInARow` failures before the last one (0: the
// last failure was the first).
std::chrono::milliseconds RetryDelay(const RetrySchedule& schedule, int failuresInARow);

// Below -80 dBFS a stream is quiet: a tail that low is lost in any room.
bool Audible(const float* samples, int count);

// Real-time round-robin scheduling for the calling audio thread, where the process may have it
// (root, or an rtprio limit such as the audio group's). A thread already real-time (a sound
// server's own data thread) keeps its place. Once per thread; returns at once after that.
void MakeThisThreadRealtime();

// What a stream publishes for the window's thread and for tests: open or not, why not. Written
// by the loop thread or the SDL worker, read by anyone. Its lock is a leaf: nothing else is
// taken or called while it is held.
class SoundStatus {
  public:
    void Attempting();
    void Open(const SoundFormat& format);
    void Closed();
    void Failed(const std::string& why);

    bool WaitOpen(std::chrono::milliseconds limit) const;
    bool WaitClosed(std::chrono::milliseconds limit) const;
    std::optional<SoundFormat> Opened() const;
    std::string Error() const;
    std::uint64_t Opens() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<SoundFormat> opened_;
    std::string error_;
    std::uint64_t opens_ = 0;
    bool attempting_ = false;
};

// Tracks when a stream last rendered something audible: written by the audio thread, read by
// whoever decides when a quiet stream closes.
class LastAudible {
  public:
    void Note(const float* samples, int count) {
        if (Audible(samples, count)) Now();
    }
    void Now() { at_.store(SoundClock::now().time_since_epoch().count(), std::memory_order_relaxed); }
    SoundClock::time_point Get() const {
        return SoundClock::time_point(SoundClock::duration(at_.load(std::memory_order_relaxed)));
    }

  private:
    std::atomic<SoundClock::rep> at_{0};
};

// Where the listener is in what the client rendered: frames counted over every Render of the
// device's life, as the client counts them. The audio thread counts what it renders and notes,
// whenever the stream's timing tells it, how many of those frames are still on their way to
// the speaker; anyone reads the frame heard now, reckoned on from the last note at the
// stream's rate. Lock-free: the writer never waits; a reader retries while a note is written.
class HeardClock {
  public:
    struct Heard {
        std::uint64_t frame;
        SoundClock::time_point at;
        int rate;
    };

    // Audio thread (one writer at a time, as the device's callbacks are).
    void Rendered(int frames) {
        rendered_.store(
            rendered_.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames),
            std::memory_order_relaxed);
    }
    // `queued` of the frames rendered so far are not heard yet, at `at`.
    void Note(std::uint64_t queued, SoundClock::time_point at, int rate);
    // Nothing is heard (a pause, a new stream, a flush): none until the next Note.
    void Forget();

    // Any thread: the frame heard at `when`, never past what was rendered.
    std::optional<Heard> At(SoundClock::time_point when) const;

  private:
    std::atomic<std::uint64_t> rendered_{0};
    // A note, written between two increments of seq_ (odd while it is written).
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<std::uint64_t> heardFrame_{0};
    std::atomic<SoundClock::rep> at_{0};
    std::atomic<int> rate_{0};  // 0: nothing heard
};

}  // namespace suite
