// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace suite {

// One playback stream on the desktop's sound server, spoken to in the PulseAudio protocol
// (PulseAudio itself, or PipeWire through pipewire-pulse), with libpulse's own thread feeding
// it. The stream keeps a queue long enough to ride out a machine that stops everything for a
// tenth of a second (a busy desktop, a virtual machine whose host is busy): SDL 2's driver
// keeps one device buffer queued and cannot be asked for more. A fresh stream still sounds at
// once, since the server mixes a new stream in from the moment it arrives; a change of sound
// need not wait for the queue either: DropQueued throws away what was queued and not heard.
//
// libpulse is loaded on first use, as SDL is.
class PulseStream {
  public:
    class Source {
      public:
        virtual ~Source() = default;
        // libpulse's thread, before the first Fill of the stream.
        virtual void Opened(int rate, int channels, int frames) = 0;
        // libpulse's thread: `frames` interleaved float frames.
        virtual void Fill(float* out, int frames, int channels) = 0;
        // libpulse's thread: the server went away or dropped the stream.
        virtual void Lost() = 0;
    };

    struct Settings {
        const char* appName = "";
        int rate = 48000;
        int channels = 2;
        // Take the server's rate and channel count instead of having it convert ours.
        bool followDevice = false;
        // How much the server holds of ours, and how much it lets play before asking for more.
        // On PipeWire requests are spaced wider, and the queue is longer by as much, so that
        // it holds as much at its lowest and still asks the graph for a short cycle.
        std::chrono::milliseconds queue{200};
        std::chrono::milliseconds request{20};
        // Set up paused, for a Resume later.
        bool paused = false;
    };

    enum class Failure {
        None,
        NoServer,  // nobody answers: another way to the sound card may still work
        Refused,   // a server is there and would not play, or did not answer in time
    };

    // The connection to the server, kept by the caller between streams: a stream opened on
    // one that is already there skips connecting, which on PipeWire is a fifth of the time a
    // fresh stream takes to sound. It costs nothing while no stream plays (the server may
    // sleep), and one that has failed is replaced by the next Open.
    class Connection;

    // Connects unless `connection` holds a live connection, and waits up to `limit` for the
    // stream to be ready. Null on failure, with the reason in `why` and `connection` emptied,
    // so that the next attempt starts afresh.
    static std::unique_ptr<PulseStream> Open(Source& source, const Settings& settings,
                                             std::chrono::milliseconds limit, Failure& failure,
                                             std::string& why,
                                             std::shared_ptr<Connection>& connection);
    // Disconnects without waiting on the server: a hung one is simply left.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Drops what is queued and not yet heard; the server asks again, and the next Fill is
    // heard at once. `meanwhile` runs while no Fill can run. Any thread but libpulse's.
    void DropQueued(const std::function<void()>& meanwhile);

    // Stops playing and keeps the stream, corked, for a later Resume: the server may sleep as
    // with no stream at all, and a resumed stream sounds sooner than a new one (PipeWire takes
    // about 25 ms to set a new one up). No Fill runs after this returns until Resume.
    void Pause();
    // Plays again from an empty queue: the next Fill is heard at once. `meanwhile` runs before
    // the first Fill. False, with nothing done, when the stream or its server has gone.
    bool Resume(const std::function<void()>& meanwhile);
    // How much of ours the server holds, once the stream is open: rendered, not yet heard.
    std::chrono::nanoseconds Queue() const;

    bool IsLost() const { return lost_.load(std::memory_order_relaxed); }

  private:
    struct Loop;
    PulseStream() = default;

    std::unique_ptr<Loop> loop_;
    std::atomic<bool> lost_{false};
};

}  // namespace suite
