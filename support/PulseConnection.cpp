// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseConnection.h"

#include "BusNameWatch.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace suite {

struct PulseConnection::Timer {
    pa_time_event* event = nullptr;
    std::function<void()> task;

    static void Fire(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* user) {
        auto* timer = static_cast<Timer*>(user);
        api->time_free(event);
        // Freed before the task runs: the task may arm a timer of its own again.
        const std::function<void()> task = std::move(timer->task);
        delete timer;
        task();
    }
};

std::shared_ptr<PulseConnection> PulseConnection::Shared() {
    // Weak: the connection ends with its last stream, and the next stream makes a new one.
    static std::mutex made;
    static std::weak_ptr<PulseConnection> shared;
    const std::lock_guard lock(made);
    if (auto live = shared.lock()) return live;
    std::shared_ptr<PulseConnection> fresh(new PulseConnection);
    fresh->mainloop_ = pa_threaded_mainloop_new();
    if (fresh->mainloop_ == nullptr) return nullptr;
    pa_threaded_mainloop_set_name(fresh->mainloop_, "sound-server");
    if (pa_threaded_mainloop_start(fresh->mainloop_) < 0) return nullptr;
    shared = fresh;
    return fresh;
}

PulseConnection::~PulseConnection() {
    if (mainloop_ == nullptr) return;
    {
        Locked lock(*this);
        Drop();
        serverWatch_.reset();
    }
    // Joins the loop thread; it waits on nothing but its own sockets and wake-up pipe.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseConnection::Locked::Locked(PulseConnection& connection) : connection_(connection) {
    pa_threaded_mainloop_lock(connection_.mainloop_);
}

PulseConnection::Locked::~Locked() { pa_threaded_mainloop_unlock(connection_.mainloop_); }

void PulseConnection::Connect(const char* appName) {
    if (state_ == State::Connecting || state_ == State::Ready) return;
    Drop();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    context_ = pa_context_new(api, appName);
    if (context_ == nullptr) {
        error_ = PA_ERR_INTERNAL;
        Tell(State::NoServer);
        return;
    }
    ++attempts_;
    pa_context_set_state_callback(context_, &PulseConnection::ContextChanged, this);
    state_ = State::Connecting;
    // A server that is not running is not started from here: the desktop starts its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (context_ == nullptr) return;  // told already, from the state callback
        error_ = pa_context_errno(context_);
        Drop();
        Tell(State::NoServer);
        return;
    }
    answerLimit_ = After(kAnswerLimit, [this] {
        answerLimit_ = nullptr;
        if (state_ != State::Connecting) return;
        error_ = PA_ERR_TIMEOUT;
        Drop();
        Tell(State::Refused);
    });
}

void PulseConnection::Hung() {
    if (context_ == nullptr) return;
    error_ = PA_ERR_TIMEOUT;
    state_ = State::Refused;
    // The streams hear of it first, from libpulse, as their own streams end with the context.
    Drop();
    Tell(State::Refused);
}

std::string PulseConnection::Error() const {
    if (state_ == State::Refused && error_ == PA_ERR_TIMEOUT) return "the sound server did not answer";
    if (state_ == State::Lost) return "the sound device went away";
    return pa_strerror(error_ != 0 ? error_ : PA_ERR_UNKNOWN);
}

void PulseConnection::Orphan(pa_stream* stream) {
    orphans_.push_back(stream);
    pa_stream_set_state_callback(stream, &PulseConnection::OrphanChanged, this);
    OrphanChanged(stream, this);
}

void PulseConnection::OrphanChanged(pa_stream* stream, void* user) {
    auto& self = *static_cast<PulseConnection*>(user);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            pa_stream_disconnect(stream);  // TERMINATED follows, from the server's answer
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            const auto found = std::find(self.orphans_.begin(), self.orphans_.end(), stream);
            if (found == self.orphans_.end()) break;
            self.orphans_.erase(found);
            pa_stream_unref(stream);
            break;
        }
        default:
            break;
    }
}

void PulseConnection::FollowServer() {
    if (serverFollowed_) return;
    serverFollowed_ = true;
    // Both PulseAudio and pipewire-pulse own this name on the session bus while they run.
    serverWatch_ = BusNameWatch::Start(pa_threaded_mainloop_get_api(mainloop_),
                                       "org.pulseaudio.Server", [this] { ServerStarted(); });
}

void PulseConnection::ServerStarted() {
    if (state_ == State::Connecting || state_ == State::Ready) return;
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->ServerStarted();
}

void PulseConnection::Watch(Listener& listener) { listeners_.push_back(&listener); }

void PulseConnection::Unwatch(Listener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

PulseConnection::Timer* PulseConnection::After(std::chrono::milliseconds delay,
                                               std::function<void()> task) {
    auto* timer = new Timer{nullptr, std::move(task)};
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timer->event = api->time_new(api, &at, &Timer::Fire, timer);
    return timer;
}

void PulseConnection::Cancel(Timer*& timer) {
    if (timer == nullptr) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    api->time_free(timer->event);
    delete timer;
    timer = nullptr;
}

void PulseConnection::ContextChanged(pa_context* context, void* user) {
    auto& self = *static_cast<PulseConnection*>(user);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            // Streams are told Ready once it is known which server this is: their queue is
            // shaped by it. The answer comes within one round trip.
            pa_operation* op = pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* connection) {
                    auto& told = *static_cast<PulseConnection*>(connection);
                    told.pipeWire_ = info != nullptr && info->server_name != nullptr &&
                                     std::strstr(info->server_name, "PipeWire") != nullptr;
                    told.Cancel(told.answerLimit_);
                    told.Tell(State::Ready);
                },
                &self);
            if (op != nullptr) pa_operation_unref(op);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            const bool wasReady = self.state_ == State::Ready;
            self.error_ = pa_context_errno(context);
            self.Cancel(self.answerLimit_);
            self.Drop();
            if (wasReady) {
                self.Tell(State::Lost);
            } else {
                // Refused by a live server, or nobody at the socket.
                const bool nobody = self.error_ == PA_ERR_CONNECTIONREFUSED || self.error_ == PA_ERR_INVALIDSERVER;
                self.Tell(nobody ? State::NoServer : State::Refused);
            }
            break;
        }
        default:
            break;
    }
}

void PulseConnection::Tell(State state) {
    state_ = state;
    // By index: a listener may stop watching while told.
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->ConnectionChanged(state);
}

void PulseConnection::Drop() {
    Cancel(answerLimit_);
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    // Ends every stream on it, the orphans' too (they are let go from their state callback).
    pa_context_disconnect(context_);
    for (pa_stream* stream : std::exchange(orphans_, {})) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
    }
    pa_context_unref(context_);
    context_ = nullptr;
    pipeWire_ = false;
}

}  // namespace suite
