// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseStream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace suite {

namespace {

using std::chrono::milliseconds;

// The client renders at most this much at a time, as a device callback would.
constexpr int kFillFrames = 2048;
// PipeWire's pulse server asks its graph for the latency tlength - 2 * minreq on our behalf,
// and the graph runs every program at the shortest cycle any stream asks for, up to 2048
// frames. A long queue with frequent requests would ask for that longest cycle, 43 ms, and
// every sound would start that much later. So there the requests are spaced to make the
// latency the cycle the shape asks for, while the queue is as long at its lowest as elsewhere.

std::uint64_t Frames(milliseconds span, int rate) {
    return static_cast<std::uint64_t>(span.count()) * static_cast<std::uint64_t>(rate) / 1000;
}

std::uint32_t Bytes(std::uint64_t frames, int channels) {
    return static_cast<std::uint32_t>(frames * sizeof(float) * static_cast<std::uint64_t>(channels));
}

void Done(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
}

milliseconds Until(SoundClock::time_point at) {
    const auto left = at - SoundClock::now();
    return std::max(milliseconds(1), std::chrono::ceil<milliseconds>(left));
}

}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, SoundClient& client,
                         SoundStatus& status, HeardClock& heard, Settings settings,
                         std::function<void(const SoundWish&)> noServer)
    : connection_(std::move(connection)),
      client_(client),
      status_(status),
      heard_(heard),
      settings_(settings),
      noServer_(std::move(noServer)),
      queue_(settings.queue) {
    PulseConnection::Locked lock(*connection_);
    connection_->Watch(*this);
}

PulseStream::~PulseStream() {
    PulseConnection::Locked lock(*connection_);
    connection_->Unwatch(*this);
    connection_->Cancel(closeTimer_);
    connection_->Cancel(retryTimer_);
    Drop();
}

void PulseStream::Prepare() {
    PulseConnection::Locked lock(*connection_);
    prepare_ = true;
    Converge();
}

bool PulseStream::Follow(const SoundWish& wish) {
    PulseConnection::Locked lock(*connection_);
    if (handedOver_) return false;
    wish_ = wish;
    Converge();
    return true;
}

void PulseStream::SetQueue(const QueueShape& queue) {
    PulseConnection::Locked lock(*connection_);
    if (queue == queue_) return;
    queue_ = queue;
    // A stream still connecting was asked for the old queue: it gets the new one once ready.
    if (stage_ == Stage::Paused || stage_ == Stage::Playing) ApplyQueue();
}

void PulseStream::ApplyQueue() {
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
    pa_buffer_attr attr = BufferAttr(static_cast<int>(spec->rate), spec->channels);
    Track(pa_stream_set_buffer_attr(stream_, &attr, &PulseStream::QueueSet, this));
    queueAsked_ = queue_;
}

void PulseStream::Track(pa_operation* op) {
    if (op == nullptr) return;
    // The answered ones are let go here; the few left are cancelled by Drop.
    std::erase_if(pending_, [](pa_operation* old) {
        if (pa_operation_get_state(old) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(old);
        return true;
    });
    pending_.push_back(op);
}

void PulseStream::AwaitAnswer() {
    if (answerTimer_ != nullptr) return;
    answerTimer_ = connection_->After(PulseConnection::kAnswerLimit, [this] {
        answerTimer_ = nullptr;
        // A stream not made, or a resume unanswered: every stream of the context would hang
        // as this one does, and a stream still being made cannot even be taken back. The
        // whole connection goes, and with it everything of ours on the server.
        if (stage_ == Stage::Connecting || resumesAnswered_ != resumesAsked_) connection_->Hung();
    });
}

SoundClock::duration PulseStream::QueueLength() const {
    PulseConnection::Locked lock(*connection_);
    return Queued();
}

void PulseStream::QueueSet(pa_stream* stream, int success, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    if (success == 0 || self.stream_ != stream) return;
    self.queueFrames_ = GrantedQueueFrames(stream);
}

std::int64_t PulseStream::GrantedQueueFrames(pa_stream* stream) {
    const auto frameBytes = sizeof(float) * pa_stream_get_sample_spec(stream)->channels;
    return static_cast<std::int64_t>(pa_stream_get_buffer_attr(stream)->tlength / frameBytes);
}

pa_buffer_attr PulseStream::BufferAttr(int rate, int channels) const {
    std::uint64_t queue = Frames(queue_.queue, rate);
    std::uint64_t request = Frames(queue_.request, rate);
    if (connection_->OnPipeWire()) {
        const std::uint64_t cycle = static_cast<std::uint64_t>(queue_.pipeWireCycle) *
                                    static_cast<std::uint64_t>(rate) / 48000;
        const std::uint64_t lowest = queue - std::min(request, queue);
        if (lowest > 2 * cycle) {
            request = lowest - cycle;
            queue = cycle + 2 * request;
        }
    }
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = Bytes(queue, channels);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = Bytes(request, channels);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

void PulseStream::DropQueued() {
    PulseConnection::Locked lock(*connection_);
    if (stage_ != Stage::Playing) return;
    client_.Dropped();
    heard_.Forget();
    // Written by the loop thread, which alone renders: woken now, or by a request that comes
    // first.
    overwrite_ = true;
    if (overwriteTimer_ == nullptr) {
        overwriteTimer_ = connection_->After(milliseconds(0), [this] {
            overwriteTimer_ = nullptr;
            if (overwrite_ && stage_ == Stage::Playing) Fill(0);
        });
    }
}

bool PulseStream::HandedOver() const {
    PulseConnection::Locked lock(*connection_);
    return handedOver_;
}

void PulseStream::Reclaim() {
    PulseConnection::Locked lock(*connection_);
    handedOver_ = false;
}

bool PulseStream::Wanted() const {
    return SoundClock::now() < CloseTime(wish_, lastAudible_.Get(), Queued());
}

SoundClock::duration PulseStream::Queued() const {
    if (format_.rate == 0) return {};
    return std::chrono::duration_cast<SoundClock::duration>(std::chrono::nanoseconds(
        queueFrames_ * 1'000'000'000 / format_.rate));
}

// Brings the stream to what is wanted: playing, paused, or set up paused ahead of time.
void PulseStream::Converge() {
    if (handedOver_) return;
    const bool play = Wanted();
    const PulseConnection::State server = connection_->GetState();
    if (stage_ == Stage::None && (play || prepare_)) {
        if (server == PulseConnection::State::Ready) {
            Create(/*paused=*/!play);
        } else if (server != PulseConnection::State::Connecting) {
            connection_->Connect(settings_.appName);  // ConnectionChanged comes back here
        }
        if (handedOver_) return;
    }
    if (play && stage_ == Stage::Paused) Play();
    if (!play && stage_ == Stage::Playing) Pause();
    if (play && !wish_.held) ArmClose();
}

void PulseStream::ArmClose() {
    connection_->Cancel(closeTimer_);
    closeTimer_ = connection_->After(Until(CloseTime(wish_, lastAudible_.Get(), Queued())), [this] {
        closeTimer_ = nullptr;
        Converge();
    });
}

void PulseStream::RetryLater(bool refused) {
    if (retryTimer_ != nullptr) return;
    const milliseconds delay = RetryDelay(settings_.retry, retriesInARow_ + (refused ? 1 : 0));
    ++retriesInARow_;
    retryTimer_ = connection_->After(delay, [this] {
        retryTimer_ = nullptr;
        Converge();
    });
    connection_->FollowServer();
}

void PulseStream::ServerStarted() {
    if (retryTimer_ == nullptr) return;
    connection_->Cancel(retryTimer_);
    // A new server: should it not take us yet, the next try comes soon again.
    retriesInARow_ = 0;
    Converge();
}

void PulseStream::ConnectionChanged(PulseConnection::State state) {
    switch (state) {
        case PulseConnection::State::Ready:
            Converge();
            break;
        case PulseConnection::State::NoServer:
            if (!Wanted() || stage_ != Stage::None) break;
            if (!everReady_) {
                // Never reached a server: this machine may have none. A server that went away
                // is waited for instead; it is usually being restarted.
                handedOver_ = true;
                noServer_(wish_);
                break;
            }
            status_.Failed(connection_->Error());
            RetryLater(/*refused=*/false);
            break;
        case PulseConnection::State::Refused:
            if (!Wanted()) break;
            status_.Failed(connection_->Error());
            RetryLater(/*refused=*/true);
            break;
        case PulseConnection::State::Lost:
            Lose(connection_->Error());
            break;
        default:
            break;
    }
}

void PulseStream::Create(bool paused) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(settings_.rate);
    spec.channels = static_cast<std::uint8_t>(settings_.channels);
    stream_ = pa_stream_new(connection_->Context(), settings_.appName, &spec, nullptr);
    if (stream_ == nullptr) {
        status_.Failed(connection_->Error());
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseStream::StreamChanged, this);
    pa_stream_set_write_callback(stream_, &PulseStream::Requested, this);
    pa_stream_set_latency_update_callback(stream_, &PulseStream::TimingUpdated, this);
    // A guess with followDevice: the server may choose another format, and the queue is asked
    // for again in that one once the stream is made.
    pa_buffer_attr attr = BufferAttr(settings_.rate, settings_.channels);
    queueAsked_ = queue_;
    // Timing reports as the stream plays, interpolated between them: where the listener is.
    // Not monotonic: libpulse's time runs on while a stream made corked waits, and held
    // monotonic it would stand there, as far ahead as the stream waited, once it plays.
    int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                PA_STREAM_NOT_MONOTONIC;
    if (settings_.followDevice) flags |= PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS;
    if (paused) flags |= PA_STREAM_START_CORKED;
    if (pa_stream_connect_playback(stream_, nullptr, &attr, static_cast<pa_stream_flags_t>(flags),
                                   nullptr, nullptr) < 0) {
        Lose(connection_->Error());
        return;
    }
    stage_ = Stage::Connecting;
    startPaused_ = paused;
    // A server that froze after taking the connection never makes the stream ready; PipeWire's
    // makes it only once its session manager has linked it to a sink.
    AwaitAnswer();
}

void PulseStream::StreamChanged(pa_stream* stream, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        self.connection_->Cancel(self.answerTimer_);
        self.everReady_ = true;
        self.retriesInARow_ = 0;
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
        const auto frameBytes = sizeof(float) * spec->channels;
        self.format_ = {static_cast<int>(spec->rate), spec->channels,
                        static_cast<int>(attr->minreq / frameBytes)};
        self.queueFrames_ = GrantedQueueFrames(stream);
        const bool otherFormat = static_cast<int>(spec->rate) != self.settings_.rate ||
                                 spec->channels != self.settings_.channels;
        if (self.queueAsked_ != self.queue_ || otherFormat) self.ApplyQueue();
        if (self.startPaused_) {
            self.stage_ = Stage::Paused;
        } else {
            // Before the first request, which libpulse hands on right after this.
            self.stage_ = Stage::Playing;
            self.client_.Opened(self.format_);
            self.lastAudible_.Now();
            self.status_.Open(self.format_);
        }
        self.Converge();
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // A stream that failed on a live connection: the server's own reason (no sink, say).
        pa_context* context = pa_stream_get_context(stream);
        const int why = pa_context_get_state(context) == PA_CONTEXT_READY ? pa_context_errno(context)
                                                                          : PA_OK;
        self.Lose(why != PA_OK ? pa_strerror(why) : self.connection_->Error());
    }
}

void PulseStream::Requested(pa_stream*, std::size_t bytes, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    MakeThisThreadRealtime();
    self.Fill(bytes);
}

// Renders `bytes` at the end of the queue; or, while an overwrite is due, a whole queue from
// the point the server reads next, throwing away what it held after that point. Both sides
// then count the queue as that long, and the server asks for more as it plays.
void PulseStream::Fill(std::size_t bytes) {
    const int channels = format_.channels;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
    pa_seek_mode_t seek = PA_SEEK_RELATIVE;
    if (overwrite_) {
        overwrite_ = false;
        seek = PA_SEEK_RELATIVE_ON_READ;
        bytes = static_cast<std::size_t>(queueFrames_) * frameBytes;
    }
    while (bytes >= frameBytes) {
        // As much as libpulse lends at once (a block of its pool, 64 KiB): each write is a
        // message to the server and a wake-up of its side, so a request is one write.
        std::size_t size = bytes;
        void* data = nullptr;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
        size = std::min(size, bytes) / frameBytes * frameBytes;
        if (size == 0) return;
        auto* out = static_cast<float*>(data);
        const auto frames = static_cast<int>(size / frameBytes);
        if (stage_ == Stage::Playing) {
            for (int done = 0; done < frames; done += kFillFrames) {
                client_.Render(out + static_cast<std::size_t>(done * channels),
                               std::min(kFillFrames, frames - done), channels);
            }
            heard_.Rendered(frames);
            lastAudible_.Note(out, frames * channels);
        } else {
            // Paused: only a request sent before the cork reached the server comes. It is
            // answered, or the server would count it as owed and ask for less after the
            // resume, which drops this silence.
            std::fill(out, out + static_cast<std::size_t>(frames * channels), 0.0F);
        }
        if (pa_stream_write(stream_, data, size, nullptr, 0, seek) < 0) return;
        seek = PA_SEEK_RELATIVE;
        bytes -= size;
    }
    NoteHeard();
}

// What of the rendered frames is still to be heard: libpulse's latency, the time a frame
// written now takes to reach the speaker, interpolated from the server's last report. After a
// flush or a write over the queue it has none until the server reports again: asked for then.
// Until a report says the stream plays (just resumed, its last one from while it was corked),
// its latency is of a stream standing still: nothing is noted.
void PulseStream::NoteHeard() {
    if (stage_ != Stage::Playing || stream_ == nullptr || format_.rate == 0) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->playing == 0) return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0) {
        Track(pa_stream_update_timing_info(stream_, &PulseStream::TimingAnswered, this));
        return;
    }
    const std::uint64_t queued =
        negative != 0 ? 0 : latency * static_cast<std::uint64_t>(format_.rate) / 1'000'000;
    heard_.Note(queued, SoundClock::now(), format_.rate);
}

void PulseStream::TimingUpdated(pa_stream* stream, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    if (self.stream_ == stream) self.NoteHeard();
}

void PulseStream::TimingAnswered(pa_stream* stream, int success, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    if (success != 0 && self.stream_ == stream) self.NoteHeard();
}

void PulseStream::Play() {
    // Told open as a new stream would be: the client starts afresh. Rendering starts now, so
    // the server's first request is answered with the new sound.
    client_.Opened(format_);
    lastAudible_.Now();
    // What was queued before the pause is stale; the server asks for a full queue again.
    heard_.Forget();
    Done(pa_stream_flush(stream_, nullptr, nullptr));
    Track(pa_stream_cork(stream_, 0, &PulseStream::Resumed, this));
    ++resumesAsked_;
    stage_ = Stage::Playing;
    // Open once the server says so: a frozen server would play this sound whenever it wakes,
    // and the window is to say that it does not answer instead.
    AwaitAnswer();
}

void PulseStream::Resumed(pa_stream* stream, int success, void* user) {
    auto& self = *static_cast<PulseStream*>(user);
    if (self.stream_ != stream) return;
    ++self.resumesAnswered_;
    if (self.resumesAnswered_ != self.resumesAsked_) return;
    if (self.stage_ == Stage::Connecting || self.stage_ == Stage::None) return;
    self.connection_->Cancel(self.answerTimer_);
    if (success == 0) {
        self.Lose(self.connection_->Error());
        return;
    }
    if (self.stage_ == Stage::Playing) self.status_.Open(self.format_);
}

void PulseStream::Pause() {
    connection_->Cancel(closeTimer_);
    overwrite_ = false;
    heard_.Forget();
    Done(pa_stream_cork(stream_, 1, nullptr, nullptr));
    stage_ = Stage::Paused;
    status_.Closed();
}

void PulseStream::Drop() {
    connection_->Cancel(answerTimer_);
    connection_->Cancel(overwriteTimer_);
    overwrite_ = false;
    heard_.Forget();
    // Their answers would come to a stream that is gone.
    for (pa_operation* op : std::exchange(pending_, {})) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    resumesAsked_ = resumesAnswered_ = 0;
    if (stream_ != nullptr) {
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (stage_ == Stage::Connecting) {
            // Not made yet, so it cannot be disconnected: the connection ends it once made.
            connection_->Orphan(stream_);
        } else {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        stream_ = nullptr;
    }
    stage_ = Stage::None;
}

void PulseStream::Lose(const std::string& why) {
    const bool wasOpen = stage_ == Stage::Playing;
    Drop();
    connection_->Cancel(closeTimer_);
    if (wasOpen || Wanted()) status_.Failed(why);
    // Made again by itself while wanted: a metronome that plays on after a server restart.
    if (Wanted()) RetryLater(/*refused=*/false);
}

}  // namespace suite
