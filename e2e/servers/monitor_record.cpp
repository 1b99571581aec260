// SPDX-License-Identifier: GPL-3.0-or-later
// Records a source (a null sink's monitor) as parec does, and says with every block where the
// server puts it in time: the record stream's own latency at the moment the block was read.
// A monitor hands a frame over when its sink mixes it, before the sink's clock plays it; the
// server reports that as a negative latency (the monitor's latency is minus its sink's), and
// that is how a frame is put on the listener's clock.
//
// Usage: e2e_monitor_record <source> <latency ms>. Writes to stdout, for each block:
// MonitorBlock, then its left channel (float32).
#include <pulse/pulseaudio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MonitorBlock.h"

using servers::kMonitorBlockMagic;
using servers::kMonitorLatencyUnknown;
using servers::MonitorBlock;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// PipeWire names the recording's node after it (ServersTest looks for its missed cycles).
constexpr const char* kName = "monitor-recorder";

struct Recording {
    pa_mainloop* loop = nullptr;
    pa_stream* stream = nullptr;
    std::string source;
    std::uint32_t latencyMs = 20;
    std::vector<float> left;
};

std::int64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool WriteAll(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

void Quit(Recording& r, int code) {
    pa_mainloop_quit(r.loop, code);
}

void OnRead(pa_stream* stream, std::size_t, void* userdata) {
    auto& r = *static_cast<Recording*>(userdata);
    constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
    r.left.clear();
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) return Quit(r, 1);
        if (bytes == 0) break;
        const std::size_t frames = bytes / kFrameBytes;
        // A hole (data == nullptr) is silence the server skipped: kept, so that the frames
        // counted stay the stream's own.
        for (std::size_t i = 0; i < frames; ++i) {
            float sample = 0;
            if (data != nullptr)
                std::memcpy(&sample, static_cast<const unsigned char*>(data) + i * kFrameBytes,
                            sizeof sample);
            r.left.push_back(sample);
        }
        pa_stream_drop(stream);
    }
    if (r.left.empty()) return;
    // Read now and after the drop: the latency is that of the frame just after the last one
    // read, with libpulse's interpolation since the server's last timing report.
    pa_usec_t latency = 0;
    int negative = 0;
    MonitorBlock head{};
    std::memcpy(head.magic, kMonitorBlockMagic, sizeof head.magic);
    head.frames = static_cast<std::uint32_t>(r.left.size());
    head.latencyUs = pa_stream_get_latency(stream, &latency, &negative) == 0
                         ? (negative != 0 ? -static_cast<std::int64_t>(latency)
                                          : static_cast<std::int64_t>(latency))
                         : kMonitorLatencyUnknown;
    head.arrivedNs = MonotonicNs();
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream))
        head.sinkUs = static_cast<std::int64_t>(timing->sink_usec);
    if (!WriteAll(&head, sizeof head) || !WriteAll(r.left.data(), r.left.size() * sizeof(float)))
        Quit(r, 0);
}

void OnStreamState(pa_stream* stream, void* userdata) {
    auto& r = *static_cast<Recording*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        std::fprintf(stderr, "stream: %s\n",
                     pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        Quit(r, 1);
    }
}

void OnContextState(pa_context* context, void* userdata) {
    auto& r = *static_cast<Recording*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
            r.stream = pa_stream_new(context, kName, &spec, nullptr);
            if (r.stream == nullptr) return Quit(r, 1);
            pa_stream_set_state_callback(r.stream, OnStreamState, &r);
            pa_stream_set_read_callback(r.stream, OnRead, &r);
            // As parec --latency-msec: blocks of that length, the source asked for it.
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.fragsize = static_cast<std::uint32_t>(
                pa_usec_to_bytes(static_cast<pa_usec_t>(r.latencyMs) * PA_USEC_PER_MSEC, &spec));
            const auto flags = static_cast<pa_stream_flags_t>(
                PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC |
                PA_STREAM_AUTO_TIMING_UPDATE);
            if (pa_stream_connect_record(r.stream, r.source.c_str(), &attr, flags) < 0)
                return Quit(r, 1);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            std::fprintf(stderr, "context: %s\n", pa_strerror(pa_context_errno(context)));
            return Quit(r, 1);
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source> <latency ms>\n", argv[0]);
        return 2;
    }
    Recording r;
    r.source = argv[1];
    r.latencyMs = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    r.left.reserve(kRate);
    r.loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(r.loop), kName);
    pa_context_set_state_callback(context, OnContextState, &r);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "connect: %s\n", pa_strerror(pa_context_errno(context)));
        return 1;
    }
    int code = 0;
    pa_mainloop_run(r.loop, &code);
    if (r.stream != nullptr) pa_stream_unref(r.stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(r.loop);
    return code;
}
