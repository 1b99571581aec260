// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pulse/mainloop-api.h>

#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace suite {

// Follows one well-known name on the desktop's session bus and says when it gains an owner: a
// sound server that owns it has just started (PulseAudio and pipewire-pulse both take
// "org.pulseaudio.Server" while they run). Driven by libpulse's loop, one io event on the bus's
// socket and one time event for its timeouts, so it has no thread of its own; every call to the
// bus is asynchronous, and nothing waits on it.
//
// Threads: libpulse's loop thread runs its events and `started`; Start and the destructor run
// with the loop's lock held (PulseConnection::Locked), the destructor before the loop stops.
// Locks: the loop's lock only.
class BusNameWatch {
  public:
    // Null where there is no session bus to follow: DBUS_SESSION_BUS_ADDRESS unset, not a local
    // socket (nothing is spawned or dialled for it), or nobody there.
    static std::unique_ptr<BusNameWatch> Start(pa_mainloop_api* api, const std::string& name,
                                               std::function<void()> started);
    ~BusNameWatch();
    BusNameWatch(const BusNameWatch&) = delete;
    BusNameWatch& operator=(const BusNameWatch&) = delete;

    // Whether the bus is still there (a bus that went away is followed no more).
    bool Following() const { return bus_ != nullptr; }

  private:
    BusNameWatch(pa_mainloop_api* api, sd_bus* bus, std::function<void()> started);
    static void Ready(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self);
    static void TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    struct Answers;  // the bus's callbacks
    void Process();
    void Rearm();
    void Close();

    pa_mainloop_api* const api_;
    sd_bus* bus_;
    const std::function<void()> started_;
    pa_io_event* io_ = nullptr;
    pa_time_event* timer_ = nullptr;
    bool owned_ = false;  // an owner came while the bus was processed: told after it
};

}  // namespace suite
