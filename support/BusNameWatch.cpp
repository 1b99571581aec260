// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusNameWatch.h"

#include <poll.h>
#include <pulse/timeval.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

namespace suite {

namespace {

// A session bus is a socket on this machine. Any other address would have the bus library
// start a program (autolaunch, unixexec) or dial a host, neither of which returns at once.
bool LocalOnly(std::string_view address) {
    if (address.empty()) return false;
    while (!address.empty()) {
        const auto end = address.find(';');
        const std::string_view entry = address.substr(0, end);
        if (!entry.empty() && !entry.starts_with("unix:")) return false;
        if (end == std::string_view::npos) break;
        address.remove_prefix(end + 1);
    }
    return true;
}

std::uint64_t MonotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

struct BusNameWatch::Answers {
    static int OwnerChanged(sd_bus_message* message, void* self, sd_bus_error*);
    static int OwnerAnswered(sd_bus_message* message, void* self, sd_bus_error*);
};

std::unique_ptr<BusNameWatch> BusNameWatch::Start(pa_mainloop_api* api, const std::string& name,
                                                  std::function<void()> started) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || !LocalOnly(address)) return nullptr;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Connects without waiting (a non-blocking socket); the greeting and the calls below are
    // queued and go out as the loop finds the socket ready.
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    std::unique_ptr<BusNameWatch> watch(new BusNameWatch(api, bus, std::move(started)));
    const std::string match =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name + "'";
    // The slots float: they go with the bus. The match is asked for before the owner, so an
    // owner that comes between the two is not missed.
    if (sd_bus_add_match_async(bus, nullptr, match.c_str(), &Answers::OwnerChanged, nullptr,
                               watch.get()) < 0 ||
        sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner",
                                 &Answers::OwnerAnswered, watch.get(), "s",
                                 name.c_str()) < 0) {
        return nullptr;
    }
    watch->io_ = api->io_new(api, sd_bus_get_fd(bus), PA_IO_EVENT_NULL, &BusNameWatch::Ready,
                             watch.get());
    watch->timer_ = api->time_new(api, nullptr, &BusNameWatch::TimedOut, watch.get());
    watch->Rearm();
    if (!watch->Following()) return nullptr;
    return watch;
}

BusNameWatch::BusNameWatch(pa_mainloop_api* api, sd_bus* bus, std::function<void()> started)
    : api_(api), bus_(bus), started_(std::move(started)) {}

BusNameWatch::~BusNameWatch() { Close(); }

void BusNameWatch::Ready(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
    static_cast<BusNameWatch*>(self)->Process();
}

void BusNameWatch::TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<BusNameWatch*>(self)->Process();
}

int BusNameWatch::Answers::OwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && after != nullptr &&
        *after != '\0')
        static_cast<BusNameWatch*>(self)->owned_ = true;
    return 0;
}

int BusNameWatch::Answers::OwnerAnswered(sd_bus_message* message, void* self, sd_bus_error*) {
    int owned = 0;
    if (!sd_bus_message_is_method_error(message, nullptr) &&
        sd_bus_message_read(message, "b", &owned) >= 0 && owned != 0)
        static_cast<BusNameWatch*>(self)->owned_ = true;
    return 0;
}

void BusNameWatch::Process() {
    for (;;) {
        const int done = sd_bus_process(bus_, nullptr);
        if (done < 0) {
            // The bus went away (or broke): followed no more; the streams' own retries remain.
            Close();
            return;
        }
        if (done == 0) break;
    }
    Rearm();
    // Told only now: the listener may connect at once, and the bus is not in the middle of a
    // message then.
    if (std::exchange(owned_, false)) started_();
}

void BusNameWatch::Rearm() {
    const int events = sd_bus_get_events(bus_);
    std::uint64_t until = 0;
    if (events < 0 || sd_bus_get_timeout(bus_, &until) < 0) {
        Close();
        return;
    }
    int flags = PA_IO_EVENT_NULL;
    if ((events & POLLIN) != 0) flags |= PA_IO_EVENT_INPUT;
    if ((events & POLLOUT) != 0) flags |= PA_IO_EVENT_OUTPUT;
    api_->io_enable(io_, static_cast<pa_io_event_flags_t>(flags));
    if (until == UINT64_MAX) {
        api_->time_restart(timer_, nullptr);
        return;
    }
    // libpulse's loop takes wall-clock times; the bus gives monotonic ones.
    const std::uint64_t now = MonotonicNow();
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, until > now ? until - now : 0);
    api_->time_restart(timer_, &at);
}

void BusNameWatch::Close() {
    if (io_ != nullptr) api_->io_free(std::exchange(io_, nullptr));
    if (timer_ != nullptr) api_->time_free(std::exchange(timer_, nullptr));
    // Closed, not flushed: nothing waits on the bus, also at the end.
    if (bus_ != nullptr) sd_bus_close_unref(std::exchange(bus_, nullptr));
}

}  // namespace suite
