// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseStream.h"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace suite {

namespace {

using Clock = std::chrono::steady_clock;

// Fill is handed at most this much at a time, as a device callback would be.
constexpr std::size_t kFillFrames = 2048;
// Silence before a sound on PulseAudio: as much as its sink renders ahead when a recorder asks
// for low latency.
constexpr std::chrono::milliseconds kLead{20};
// PipeWire's pulse server asks its graph for the latency tlength - 2 * minreq on our behalf,
// and the graph runs every program at the shortest cycle any stream asks for, up to 2048
// frames. A long queue with frequent requests would ask for that longest cycle, 43 ms, and
// every sound would start that much later. So there the requests are spaced to make the
// latency one short cycle while the queue is as long at its lowest as elsewhere.
constexpr std::uint64_t kPipeWireCycle = 512;  // frames at 48 kHz: 10.7 ms

struct Pulse {
    decltype(&pa_threaded_mainloop_new) MainloopNew = nullptr;
    decltype(&pa_threaded_mainloop_free) MainloopFree = nullptr;
    decltype(&pa_threaded_mainloop_start) MainloopStart = nullptr;
    decltype(&pa_threaded_mainloop_stop) MainloopStop = nullptr;
    decltype(&pa_threaded_mainloop_lock) Lock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) Unlock = nullptr;
    decltype(&pa_threaded_mainloop_get_api) MainloopApi = nullptr;
    decltype(&pa_context_new) ContextNew = nullptr;
    decltype(&pa_context_unref) ContextUnref = nullptr;
    decltype(&pa_context_connect) ContextConnect = nullptr;
    decltype(&pa_context_disconnect) ContextDisconnect = nullptr;
    decltype(&pa_context_get_state) ContextState = nullptr;
    decltype(&pa_context_set_state_callback) ContextSetStateCallback = nullptr;
    decltype(&pa_context_errno) ContextErrno = nullptr;
    decltype(&pa_context_get_server_info) ContextServerInfo = nullptr;
    decltype(&pa_operation_get_state) OperationState = nullptr;
    decltype(&pa_strerror) StrError = nullptr;
    decltype(&pa_stream_new) StreamNew = nullptr;
    decltype(&pa_stream_unref) StreamUnref = nullptr;
    decltype(&pa_stream_connect_playback) StreamConnectPlayback = nullptr;
    decltype(&pa_stream_disconnect) StreamDisconnect = nullptr;
    decltype(&pa_stream_get_state) StreamState = nullptr;
    decltype(&pa_stream_set_state_callback) StreamSetStateCallback = nullptr;
    decltype(&pa_stream_set_write_callback) StreamSetWriteCallback = nullptr;
    decltype(&pa_stream_begin_write) StreamBeginWrite = nullptr;
    decltype(&pa_stream_write) StreamWrite = nullptr;
    decltype(&pa_stream_flush) StreamFlush = nullptr;
    decltype(&pa_stream_cork) StreamCork = nullptr;
    decltype(&pa_stream_get_sample_spec) StreamSampleSpec = nullptr;
    decltype(&pa_stream_get_buffer_attr) StreamBufferAttr = nullptr;
    decltype(&pa_operation_unref) OperationUnref = nullptr;
    decltype(&pa_operation_cancel) OperationCancel = nullptr;

    // Null when the library or one of its functions is missing.
    static const Pulse* Load() {
        static const Pulse* const loaded = []() -> const Pulse* {
            void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) return nullptr;
            static Pulse api;
            bool complete = true;
            const auto bind = [library, &complete](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(library, name));
                complete = complete && function != nullptr;
            };
            bind(api.MainloopNew, "pa_threaded_mainloop_new");
            bind(api.MainloopFree, "pa_threaded_mainloop_free");
            bind(api.MainloopStart, "pa_threaded_mainloop_start");
            bind(api.MainloopStop, "pa_threaded_mainloop_stop");
            bind(api.Lock, "pa_threaded_mainloop_lock");
            bind(api.Unlock, "pa_threaded_mainloop_unlock");
            bind(api.MainloopApi, "pa_threaded_mainloop_get_api");
            bind(api.ContextNew, "pa_context_new");
            bind(api.ContextUnref, "pa_context_unref");
            bind(api.ContextConnect, "pa_context_connect");
            bind(api.ContextDisconnect, "pa_context_disconnect");
            bind(api.ContextState, "pa_context_get_state");
            bind(api.ContextSetStateCallback, "pa_context_set_state_callback");
            bind(api.ContextErrno, "pa_context_errno");
            bind(api.ContextServerInfo, "pa_context_get_server_info");
            bind(api.OperationState, "pa_operation_get_state");
            bind(api.StrError, "pa_strerror");
            bind(api.StreamNew, "pa_stream_new");
            bind(api.StreamUnref, "pa_stream_unref");
            bind(api.StreamConnectPlayback, "pa_stream_connect_playback");
            bind(api.StreamDisconnect, "pa_stream_disconnect");
            bind(api.StreamState, "pa_stream_get_state");
            bind(api.StreamSetStateCallback, "pa_stream_set_state_callback");
            bind(api.StreamSetWriteCallback, "pa_stream_set_write_callback");
            bind(api.StreamBeginWrite, "pa_stream_begin_write");
            bind(api.StreamWrite, "pa_stream_write");
            bind(api.StreamFlush, "pa_stream_flush");
            bind(api.StreamCork, "pa_stream_cork");
            bind(api.StreamSampleSpec, "pa_stream_get_sample_spec");
            bind(api.StreamBufferAttr, "pa_stream_get_buffer_attr");
            bind(api.OperationUnref, "pa_operation_unref");
            bind(api.OperationCancel, "pa_operation_cancel");
            return complete ? &api : nullptr;
        }();
        return loaded;
    }
};

std::uint64_t Frames(std::chrono::milliseconds span, int rate) {
    return static_cast<std::uint64_t>(span.count()) * static_cast<std::uint64_t>(rate) / 1000;
}

std::uint32_t Bytes(std::uint64_t frames, int channels) {
    return static_cast<std::uint32_t>(frames * sizeof(float) * static_cast<std::uint64_t>(channels));
}

// Waits, the loop unlocked, until `settled` says so or the deadline passes.
template <typename Settled>
bool Await(const Pulse* pa, pa_threaded_mainloop* mainloop, Clock::time_point deadline, Settled settled) {
    for (;;) {
        pa->Lock(mainloop);
        const bool done = settled();
        pa->Unlock(mainloop);
        if (done) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

class PulseStream::Connection {
  public:
    const Pulse* pa = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    bool pipeWire = false;
    // Under the loop's lock: the stream on this connection, told when the connection fails.
    Loop* current = nullptr;

    explicit Connection(const Pulse* api) : pa(api) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        if (mainloop == nullptr) return;
        pa->Lock(mainloop);
        if (context != nullptr) {
            pa->ContextSetStateCallback(context, nullptr, nullptr);
            pa->ContextDisconnect(context);
            pa->ContextUnref(context);
        }
        pa->Unlock(mainloop);
        // The loop's thread waits on its sockets only, never on the server: this returns.
        pa->MainloopStop(mainloop);
        pa->MainloopFree(mainloop);
    }

    // Alive as long as the server keeps it; any thread.
    bool Ready() const {
        pa->Lock(mainloop);
        const bool ready = pa->ContextState(context) == PA_CONTEXT_READY;
        pa->Unlock(mainloop);
        return ready;
    }

    std::string Error() const {
        return pa->StrError(context != nullptr ? pa->ContextErrno(context) : PA_ERR_UNKNOWN);
    }

    // Connects and waits for the server's answer. `failure` and `why` say what went wrong.
    bool Connect(const char* appName, Clock::time_point deadline, Failure& failure, std::string& why);

  private:
    static void ContextChanged(pa_context* c, void* user);

    // Whether the server is PipeWire's (pipewire-pulse names itself "PulseAudio (on PipeWire
    // ...)"). The loop is unlocked on entry and on return.
    bool OnPipeWire(Clock::time_point deadline) {
        struct Answer {
            bool done = false;
            bool pipeWire = false;
        } answer;
        pa->Lock(mainloop);
        pa_operation* op = pa->ContextServerInfo(
            context,
            [](pa_context*, const pa_server_info* info, void* user) {
                auto& a = *static_cast<Answer*>(user);
                a.pipeWire = info != nullptr && info->server_name != nullptr &&
                             std::strstr(info->server_name, "PipeWire") != nullptr;
                a.done = true;
            },
            &answer);
        pa->Unlock(mainloop);
        if (op == nullptr) return false;
        Await(pa, mainloop, deadline,
              [&] { return answer.done || pa->OperationState(op) != PA_OPERATION_RUNNING; });
        pa->Lock(mainloop);
        // Cancelled when unanswered, so the callback never sees `answer` gone.
        if (!answer.done) pa->OperationCancel(op);
        pa->OperationUnref(op);
        pa->Unlock(mainloop);
        return answer.pipeWire;
    }
};

struct PulseStream::Loop {
    std::shared_ptr<Connection> connection;
    const Pulse* pa = nullptr;
    PulseStream* owner = nullptr;
    Source* source = nullptr;
    pa_stream* stream = nullptr;
    int channels = 2;
    std::size_t leadFrames = 0;  // silence still to go before the next Fill
    std::size_t lead = 0;         // frames of silence before each sound
    bool paused = false;          // corked: a request gets silence, not Fill
    std::atomic<std::int64_t> queueFrames{0};
    std::atomic<int> rate{48000};

    static void StreamChanged(pa_stream* s, void* user) {
        auto& self = *static_cast<Loop*>(user);
        const pa_stream_state_t state = self.pa->StreamState(s);
        if (state == PA_STREAM_READY) {
            // Before the first request, which libpulse hands on right after this.
            const pa_sample_spec* spec = self.pa->StreamSampleSpec(s);
            const pa_buffer_attr* attr = self.pa->StreamBufferAttr(s);
            self.channels = spec->channels;
            self.leadFrames = self.lead;
            self.rate.store(static_cast<int>(spec->rate), std::memory_order_relaxed);
            self.queueFrames.store(static_cast<std::int64_t>(attr->tlength / (sizeof(float) * spec->channels)),
                                   std::memory_order_relaxed);
            const auto frameBytes = sizeof(float) * spec->channels;
            self.source->Opened(static_cast<int>(spec->rate), spec->channels,
                                static_cast<int>(attr->minreq / frameBytes));
        } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            self.Lose();
        }
    }

    static void Requested(pa_stream* s, std::size_t bytes, void* user) {
        auto& self = *static_cast<Loop*>(user);
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self.channels);
        while (bytes >= frameBytes) {
            // While paused only a request sent before the cork reached the server comes; it is
            // answered, or the server would count it as owed and ask for less after Resume,
            // and the silence it gets is dropped there.
            const bool lead = self.leadFrames > 0 && !self.paused;
            const bool silent = lead || self.paused;
            std::size_t size = std::min(bytes, (lead ? self.leadFrames : kFillFrames) * frameBytes);
            void* data = nullptr;
            if (self.pa->StreamBeginWrite(s, &data, &size) < 0 || data == nullptr) return;
            size = std::min(size, bytes) / frameBytes * frameBytes;
            if (size == 0) return;
            auto* out = static_cast<float*>(data);
            const std::size_t frames = size / frameBytes;
            if (silent) {
                std::fill(out, out + frames * static_cast<std::size_t>(self.channels), 0.0F);
                if (lead) self.leadFrames -= frames;
            } else {
                self.source->Fill(out, static_cast<int>(frames), self.channels);
            }
            if (self.pa->StreamWrite(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= size;
        }
    }

    void Lose() {
        if (!owner->lost_.exchange(true)) source->Lost();
    }

    ~Loop() {
        if (connection == nullptr) return;
        pa->Lock(connection->mainloop);
        if (connection->current == this) connection->current = nullptr;
        if (stream != nullptr) {
            pa->StreamSetWriteCallback(stream, nullptr, nullptr);
            pa->StreamSetStateCallback(stream, nullptr, nullptr);
            pa->StreamDisconnect(stream);
            pa->StreamUnref(stream);
        }
        pa->Unlock(connection->mainloop);
    }
};

void PulseStream::Connection::ContextChanged(pa_context* c, void* user) {
    auto& self = *static_cast<Connection*>(user);
    const pa_context_state_t state = self.pa->ContextState(c);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self.current != nullptr)
        self.current->Lose();
}

bool PulseStream::Connection::Connect(const char* appName, Clock::time_point deadline,
                                      Failure& failure, std::string& why) {
    failure = Failure::NoServer;
    mainloop = pa->MainloopNew();
    if (mainloop == nullptr) {
        why = "pa_threaded_mainloop_new";
        return false;
    }
    context = pa->ContextNew(pa->MainloopApi(mainloop), appName);
    if (context == nullptr) {
        why = "pa_context_new";
        return false;
    }
    pa->ContextSetStateCallback(context, &Connection::ContextChanged, this);
    // A server that is not running is not started from here: the desktop starts its own.
    if (pa->ContextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = Error();
        return false;
    }
    if (pa->MainloopStart(mainloop) < 0) {
        why = "pa_threaded_mainloop_start";
        return false;
    }
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    const bool answered = Await(pa, mainloop, deadline, [&] {
        state = pa->ContextState(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (state != PA_CONTEXT_READY) {
        if (!answered) {
            failure = Failure::Refused;
            why = "the sound server did not answer";
        } else {
            why = Error();
        }
        return false;
    }
    failure = Failure::Refused;
    pipeWire = OnPipeWire(deadline);
    return true;
}

std::unique_ptr<PulseStream> PulseStream::Open(Source& source, const Settings& settings,
                                               std::chrono::milliseconds limit, Failure& failure,
                                               std::string& why,
                                               std::shared_ptr<Connection>& connection) {
    const auto deadline = Clock::now() + limit;
    failure = Failure::NoServer;
    const Pulse* pa = Pulse::Load();
    if (pa == nullptr) {
        why = "libpulse.so.0";
        return nullptr;
    }
    if (connection != nullptr && !connection->Ready()) connection.reset();
    if (connection == nullptr) {
        auto fresh = std::make_shared<Connection>(pa);
        if (!fresh->Connect(settings.appName, deadline, failure, why)) return nullptr;
        connection = std::move(fresh);
    }
    failure = Failure::Refused;
    // Whatever goes wrong from here, the next attempt connects afresh: a server that did not
    // make a stream may not make the next one on this connection either.
    std::shared_ptr<Connection> kept = std::move(connection);

    std::unique_ptr<PulseStream> self(new PulseStream);
    self->loop_ = std::make_unique<Loop>();
    Loop& loop = *self->loop_;
    loop.connection = kept;
    loop.pa = pa;
    loop.owner = self.get();
    loop.source = &source;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(settings.rate);
    spec.channels = static_cast<std::uint8_t>(settings.channels);
    pa->Lock(kept->mainloop);
    loop.channels = settings.channels;
    // PulseAudio mixes the first frames of a sound into what its sink has rendered already
    // (it rewinds the sink), and whatever records the sink (its monitor) never gets them: the
    // start of the first click would be lost there. A little silence first keeps it whole.
    // PipeWire does not rewind.
    if (!kept->pipeWire) {
        loop.lead = static_cast<std::size_t>(kLead.count() * settings.rate / 1000);
    }
    loop.stream = pa->StreamNew(kept->context, settings.appName, &spec, nullptr);
    if (loop.stream == nullptr) {
        why = kept->Error();
        pa->Unlock(kept->mainloop);
        return nullptr;
    }
    kept->current = &loop;
    pa->StreamSetStateCallback(loop.stream, &Loop::StreamChanged, &loop);
    pa->StreamSetWriteCallback(loop.stream, &Loop::Requested, &loop);
    std::uint64_t queue = Frames(settings.queue, settings.rate);
    std::uint64_t request = Frames(settings.request, settings.rate);
    if (kept->pipeWire) {
        const std::uint64_t cycle = kPipeWireCycle * static_cast<std::uint64_t>(settings.rate) / 48000;
        const std::uint64_t lowest = queue - std::min(request, queue);
        if (lowest > 2 * cycle) {
            request = lowest - cycle;
            queue = cycle + 2 * request;
        }
    }
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = Bytes(queue, settings.channels);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = Bytes(request, settings.channels);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int flags = PA_STREAM_NOFLAGS;
    if (settings.followDevice) flags |= PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS;
    if (settings.paused) {
        flags |= PA_STREAM_START_CORKED;
        loop.paused = true;
    }
    const int connected = pa->StreamConnectPlayback(loop.stream, nullptr, &attr,
                                                    static_cast<pa_stream_flags_t>(flags), nullptr, nullptr);
    pa->Unlock(kept->mainloop);
    if (connected < 0) {
        why = kept->Error();
        return nullptr;
    }
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
    const bool ready = Await(pa, kept->mainloop, deadline, [&] {
        streamState = pa->StreamState(loop.stream);
        return streamState == PA_STREAM_READY || !PA_STREAM_IS_GOOD(streamState);
    });
    if (streamState != PA_STREAM_READY) {
        why = ready ? kept->Error() : "the sound server did not answer";
        return nullptr;
    }
    failure = Failure::None;
    connection = std::move(kept);
    return self;
}

PulseStream::~PulseStream() {
    // The stream first: its callbacks reach this object.
    loop_.reset();
}

void PulseStream::Pause() {
    Loop& loop = *loop_;
    pa_threaded_mainloop* mainloop = loop.connection->mainloop;
    loop.pa->Lock(mainloop);
    loop.paused = true;
    if (pa_operation* op = loop.pa->StreamCork(loop.stream, 1, nullptr, nullptr)) {
        loop.pa->OperationUnref(op);
    }
    loop.pa->Unlock(mainloop);
}

bool PulseStream::Resume(const std::function<void()>& meanwhile) {
    Loop& loop = *loop_;
    pa_threaded_mainloop* mainloop = loop.connection->mainloop;
    loop.pa->Lock(mainloop);
    const bool alive = !IsLost() && loop.pa->ContextState(loop.connection->context) == PA_CONTEXT_READY &&
                       loop.pa->StreamState(loop.stream) == PA_STREAM_READY;
    if (alive) {
        meanwhile();
        loop.paused = false;
        loop.leadFrames = loop.lead;
        // What was queued before the pause is stale; the server asks for a full queue again.
        for (pa_operation* op : {loop.pa->StreamFlush(loop.stream, nullptr, nullptr),
                                 loop.pa->StreamCork(loop.stream, 0, nullptr, nullptr)}) {
            if (op != nullptr) loop.pa->OperationUnref(op);
        }
    }
    loop.pa->Unlock(mainloop);
    return alive;
}

std::chrono::nanoseconds PulseStream::Queue() const {
    const Loop& loop = *loop_;
    return std::chrono::nanoseconds(loop.queueFrames.load(std::memory_order_relaxed) * 1'000'000'000 /
                                    loop.rate.load(std::memory_order_relaxed));
}

void PulseStream::DropQueued(const std::function<void()>& meanwhile) {
    Loop& loop = *loop_;
    pa_threaded_mainloop* mainloop = loop.connection->mainloop;
    loop.pa->Lock(mainloop);
    meanwhile();
    loop.leadFrames = loop.lead;
    if (pa_operation* op = loop.pa->StreamFlush(loop.stream, nullptr, nullptr)) {
        loop.pa->OperationUnref(op);
    }
    loop.pa->Unlock(mainloop);
}

}  // namespace suite
