// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;

namespace suite {

class BusNameWatch;

// The program's one connection to the desktop's sound server, in the PulseAudio protocol
// (PulseAudio itself, or PipeWire through pipewire-pulse), run on libpulse's threaded mainloop
// as libpulse means it to be run: the context's state callback drives connect -> ready, the
// loop's time events carry the deadlines, and nothing polls. Every stream of the program lives
// on this one context.
//
// Threads:
// - libpulse's loop thread runs every callback (the listeners' ConnectionChanged, the timers,
//   the streams' own callbacks, the session bus's watch and its ServerStarted), with the loop's
//   lock held.
// - Any other thread calls the methods below only with the lock held (Locked), and holds it
//   for a few libpulse calls at a time: none of them waits on the server.
// Locks: the loop's lock only. A user may take a lock of its own inside it (a status it
// publishes); never the loop's lock inside one of its own.
//
// The connection ends with its last user: the loop thread is stopped and joined then. It never
// waits on the server (it only polls its socket), so that returns at once even when the
// server is frozen.
class PulseConnection {
  public:
    enum class State {
        Idle,        // not connected, nothing tried since the last failure was reported
        Connecting,  // waiting for the server, up to kAnswerLimit
        Ready,
        NoServer,    // nobody answers at the socket: another way to the sound card may work
        Refused,     // a server is there and would not take us, or did not answer in time
        Lost,        // it was ready and went away (killed, restarted)
    };

    class Listener {
      public:
        // Lock held: the state changed. On the loop thread, or on the thread that called
        // Connect or Hung when that ends the attempt at once.
        virtual void ConnectionChanged(State state) = 0;
        // Loop thread, lock held: a sound server has just started (FollowServer), so a try
        // waiting for its time may go now.
        virtual void ServerStarted() {}

      protected:
        ~Listener() = default;
    };

    // A server that takes longer than this to answer is taken for a hung one.
    static constexpr std::chrono::milliseconds kAnswerLimit{2000};

    // The program's connection, made (not yet connected) on first use and shared from then on
    // while anyone holds it. Null when libpulse's loop cannot be started.
    static std::shared_ptr<PulseConnection> Shared();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Locked {
      public:
        explicit Locked(PulseConnection& connection);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        PulseConnection& connection_;
    };

    // Everything below: lock held.

    // Starts connecting unless connected or already on the way; `appName` is what the desktop's
    // volume control shows for the program's streams.
    void Connect(const char* appName);
    State GetState() const { return state_; }
    // Whether the server is PipeWire's pulse server; known once Ready.
    bool OnPipeWire() const { return pipeWire_; }
    pa_context* Context() const { return context_; }
    std::string Error() const;

    // A server that took the connection and then left a request of ours unanswered past
    // kAnswerLimit: the context is dropped with everything on it (the server removes a client's
    // streams with its socket, also those it has not yet answered), and the listeners are told
    // Refused. Loop thread or lock held.
    void Hung();

    // Takes over a stream its owner drops before the server has made it: until then it cannot
    // be disconnected (libpulse has no channel for it), and the server would make it after all
    // and keep it. It is disconnected as soon as it is made, or goes with the context. Takes
    // the caller's reference; the stream's callbacks must be cleared.
    void Orphan(pa_stream* stream);

    // From now on the listeners hear at once of a sound server that starts, where the session
    // bus says so (the name a server owns while it runs gains an owner): a stream that waits
    // for a server need not wait for its next try. Asked for by the first stream that waits; the
    // bus is followed until the connection ends. Without a session bus nothing changes.
    void FollowServer();
    // Contexts made so far: each try to reach a server makes one.
    std::uint64_t Attempts() const { return attempts_; }

    void Watch(Listener& listener);
    void Unwatch(Listener& listener);

    // Runs `task` on the loop thread once `delay` has passed, unless cancelled first. The task
    // may arm a timer again; the handle is valid until it runs or is cancelled.
    struct Timer;
    Timer* After(std::chrono::milliseconds delay, std::function<void()> task);
    void Cancel(Timer*& timer);

  private:
    PulseConnection() = default;
    static void ContextChanged(pa_context* context, void* self);
    static void OrphanChanged(pa_stream* stream, void* self);
    void Tell(State state);
    void ServerStarted();
    void Drop();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    State state_ = State::Idle;
    bool pipeWire_ = false;
    int error_ = 0;
    Timer* answerLimit_ = nullptr;
    std::vector<Listener*> listeners_;
    std::vector<pa_stream*> orphans_;  // each with a reference of ours
    std::uint64_t attempts_ = 0;
    bool serverFollowed_ = false;
    std::unique_ptr<BusNameWatch> serverWatch_;  // ended before the loop stops
};

}  // namespace suite
