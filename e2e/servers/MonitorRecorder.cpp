// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorRecorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <cstring>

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
    logPath_ = server_.Folder() + "/parec.log";
    const Environment env = CurrentEnvironment(server_.ClientEnvironment());
    if (!parec_.Start({"parec", "-d", SoundServer::Monitor, "--raw", "--format=float32le",
                       "--rate=48000", "--channels=2",
                       "--latency-msec=" + std::to_string(latencyMs_)},
                      env, logPath_, &fd_)) {
        error_ = "parec could not be started: " + ReadFile(logPath_);
        return false;
    }
    // The recorder stands in for the loudspeaker: the competing load must not delay it, or its
    // own late reads would show as gaps in what was played. Real-time where allowed, and a
    // pipe long enough for a second and more of sound.
    sched_param param{};
    param.sched_priority = 30;
    sched_setscheduler(parec_.Pid(), SCHED_RR, &param);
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
    parec_.Kill();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    running_ = false;
}

void MonitorRecorder::Read(int fd) {
    constexpr std::size_t kFrameBytes = 2 * sizeof(float);
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t held = 0;  // bytes of an incomplete frame carried over
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        const auto now = Clock::now();
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        held += static_cast<std::size_t>(n);
        const std::size_t frames = held / kFrameBytes;
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < frames; ++i) {
            float sample = 0;
            std::memcpy(&sample, buffer.data() + i * kFrameBytes, sizeof sample);
            left_.push_back(sample);
        }
        frames_ += frames;
        if (frames > 0) marks_.push_back({frames_, now.time_since_epoch()});
        const std::size_t used = frames * kFrameBytes;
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

MonitorRecorder::Clock::time_point MonitorRecorder::TimeOf(std::uint64_t frame) const {
    const std::lock_guard lock(mutex_);
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), frame,
                                 [](std::uint64_t f, const Mark& m) { return f < m.frames; });
    if (mark == marks_.end()) {
        if (marks_.empty()) return Clock::time_point();
        return Clock::time_point(marks_.back().at + FramesSpan(frame - marks_.back().frames));
    }
    // The tightest of the next few blocks: a late read only makes its own estimate later.
    auto best = Clock::duration::max();
    for (int i = 0; i < 8 && mark != marks_.end(); ++i, ++mark) {
        best = std::min(best, mark->at - FramesSpan(mark->frames - frame));
    }
    return Clock::time_point(best);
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
