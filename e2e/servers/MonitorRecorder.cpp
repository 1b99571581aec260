// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorRecorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MonitorBlock.h"
#include "SoundServer.h"

namespace servers {

using Clock = MonitorRecorder::Clock;

MonitorRecorder::MonitorRecorder(const SoundServer& server, int latencyMs)
    : server_(server), latencyMs_(latencyMs) {}

MonitorRecorder::~MonitorRecorder() {
    Stop();
}

bool MonitorRecorder::Start() {
    // A PipeWire just started may leave the first recording stream unlinked (its session
    // manager is still setting up), and then no frame ever comes: one more try with a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (StartOnce(attempt == 0 ? 4000 : 8000)) return true;
    }
    return false;
}

bool MonitorRecorder::StartOnce(int waitMs) {
    Stop();
    {
        const std::lock_guard lock(mutex_);
        left_.clear();
        left_.reserve(static_cast<std::size_t>(Rate) * 60);
        frames_ = 0;
        marks_.clear();
    }
    logPath_ = server_.Folder() + "/monitor-record.log";
    const Environment env = CurrentEnvironment(server_.ClientEnvironment());
    if (!recording_.Start(
            {MONITOR_RECORD_PROGRAM, SoundServer::Monitor, std::to_string(latencyMs_)}, env,
            logPath_, &fd_)) {
        error_ = "the monitor's recorder could not be started: " + ReadFile(logPath_);
        return false;
    }
    // The recorder stands in for the loudspeaker: the competing load must not delay it, or its
    // own late reads would show as gaps in what was played. Real-time where allowed, and a
    // pipe long enough for a second and more of sound.
    sched_param param{};
    param.sched_priority = 30;
    sched_setscheduler(recording_.Pid(), SCHED_RR, &param);
    fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    running_ = true;
    reader_ = std::thread([this, fd = fd_] { Read(fd); });
    pthread_setschedparam(reader_.native_handle(), SCHED_RR, &param);
    const auto enough = [this] { return Frames() >= static_cast<std::uint64_t>(Rate) / 20; };
    if (QTest::qWaitFor([&] { return enough() || !running_; }, waitMs) && enough()) return true;
    error_ = "no sound came from " + std::string(SoundServer::Monitor) + ": " + ReadFile(logPath_);
    Stop();
    return false;
}

void MonitorRecorder::Stop() {
    recording_.Kill();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    running_ = false;
}

void MonitorRecorder::Read(int fd) {
    // Blocks as e2e_monitor_record writes them: a MonitorBlock, then its frames.
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        // Arrival here, as the recording's own times have always been taken: what the other
        // tests' latencies are measured to. The server's placing goes by the recorder's clock.
        const auto now = Clock::now().time_since_epoch();
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        held += static_cast<std::size_t>(n);
        std::size_t used = 0;
        for (;;) {
            MonitorBlock head{};
            if (held - used < sizeof head) break;
            std::memcpy(&head, buffer.data() + used, sizeof head);
            if (std::memcmp(head.magic, kMonitorBlockMagic, sizeof head.magic) != 0) {
                std::fprintf(stderr,
                             "the monitor's recorder wrote something else than its blocks\n");
                running_ = false;
                return;
            }
            const std::size_t bytes = sizeof head + head.frames * sizeof(float);
            if (bytes > buffer.size()) buffer.resize(bytes);
            if (held - used < bytes) break;
            const std::lock_guard lock(mutex_);
            const std::size_t at = left_.size();
            left_.resize(at + head.frames);
            std::memcpy(left_.data() + at, buffer.data() + used + sizeof head,
                        head.frames * sizeof(float));
            frames_ += head.frames;
            const auto read = std::chrono::duration_cast<Clock::duration>(
                std::chrono::nanoseconds(head.arrivedNs));
            marks_.push_back({frames_, now,
                              head.latencyUs == kMonitorLatencyUnknown
                                  ? Clock::duration::min()
                                  : read - std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::microseconds(head.latencyUs)),
                              head.sinkUs});
            used += bytes;
        }
        std::memmove(buffer.data(), buffer.data() + used, held - used);
        held -= used;
    }
    running_ = false;
}

std::uint64_t MonitorRecorder::Frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<float> MonitorRecorder::Samples(std::uint64_t from, std::uint64_t to) const {
    const std::lock_guard lock(mutex_);
    to = std::min<std::uint64_t>(to, left_.size());
    if (from >= to) return {};
    return {left_.begin() + static_cast<std::ptrdiff_t>(from),
            left_.begin() + static_cast<std::ptrdiff_t>(to)};
}

namespace {

Clock::duration FramesSpan(std::uint64_t frames) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<std::int64_t>(frames * 1000000000ULL / MonitorRecorder::Rate)));
}

}  // namespace

Clock::duration MonitorRecorder::ArrivalOf(std::uint64_t frame) const {
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), frame,
                                 [](std::uint64_t f, const Mark& m) { return f < m.frames; });
    if (mark == marks_.end()) {
        if (marks_.empty()) return {};
        return marks_.back().at + FramesSpan(frame - marks_.back().frames);
    }
    // The tightest of the next few blocks: a late read only makes its own estimate later.
    auto best = Clock::duration::max();
    for (int i = 0; i < 8 && mark != marks_.end(); ++i, ++mark) {
        best = std::min(best, mark->at - FramesSpan(mark->frames - frame));
    }
    return best;
}

MonitorRecorder::Clock::time_point MonitorRecorder::TimeOf(std::uint64_t frame) const {
    const std::lock_guard lock(mutex_);
    return Clock::time_point(ArrivalOf(frame));
}

Clock::duration MonitorRecorder::LeadAt(std::uint64_t frame) const {
    // The blocks within a second of the frame.
    const std::uint64_t from = frame > Rate ? frame - Rate : 0;
    auto mark = std::lower_bound(marks_.begin(), marks_.end(), from,
                                 [](const Mark& m, std::uint64_t f) { return m.frames < f; });
    std::vector<std::int64_t> monitorUs;
    std::vector<Clock::duration> leads;
    for (; mark != marks_.end() && mark->frames <= frame + Rate; ++mark) {
        if (mark->heard == Clock::duration::min()) continue;
        monitorUs.push_back(mark->sinkUs);
        // What the server says of the block's last frame, against when it came.
        leads.push_back(mark->heard - ArrivalOf(mark->frames - 1) - FramesSpan(1));
    }
    if (leads.empty()) return {};
    const auto middle = [](auto& values) {
        const auto half = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), half, values.end());
        return *half;
    };
    // A server that reports no monitor latency at all (PipeWire's pulse server) says the
    // monitor hands a frame over as it is played: its record stream's latency is only what it
    // queued, which the arrival already tells.
    if (middle(monitorUs) == 0) return {};
    // The middle of a second of reports: one made just after the sink rewound is off until the
    // next (the sink's latency dropped, the frames handed over did not).
    return middle(leads);
}

MonitorRecorder::Clock::time_point MonitorRecorder::HeardTimeOf(std::uint64_t frame) const {
    const std::lock_guard lock(mutex_);
    if (marks_.empty()) return {};
    return Clock::time_point(ArrivalOf(frame) + LeadAt(frame));
}

Clock::duration MonitorRecorder::MonitorLead(std::uint64_t frame) const {
    const std::lock_guard lock(mutex_);
    return LeadAt(frame);
}

std::uint64_t MonitorRecorder::FrameAt(Clock::time_point when) const {
    std::uint64_t low = 0;
    std::uint64_t high = Frames();
    // TimeOf grows with the frame: the first frame recorded at or after `when`.
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (TimeOf(mid) < when) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

bool MonitorRecorder::WaitUntilRecorded(Clock::time_point when, std::chrono::milliseconds margin) {
    // Recorded up to a moment once a block has arrived after it.
    const auto wanted = (when + margin).time_since_epoch();
    const auto recorded = [&] {
        const std::lock_guard lock(mutex_);
        return !marks_.empty() && marks_.back().at >= wanted;
    };
    (void)QTest::qWaitFor([&] { return recorded() || !running_; },
                          static_cast<int>((margin + std::chrono::seconds(5)).count()));
    return recorded();
}

std::chrono::nanoseconds MonitorRecorder::ReaderCpu() const {
    if (!reader_.joinable()) return {};
    clockid_t clock{};
    auto* self = const_cast<std::thread*>(&reader_);
    if (::pthread_getcpuclockid(self->native_handle(), &clock) != 0) return {};
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace servers
