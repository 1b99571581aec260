// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace servers {

class SoundServer;

// Records the null sink's monitor as parec does (float, stereo, 48 kHz, e2e_monitor_record)
// and keeps the left channel with the time each block arrived, so that a recorded frame can be
// put on this process's steady clock. A block cannot arrive before its frames were rendered, so
// a frame's time is the earliest that the blocks arriving after it allow (arrival minus the
// frames between). The monitor may deliver nothing for a while (a sink that is idle or
// suspended): times are reckoned from the blocks around a frame, never across such a pause.
// Each block also carries the record stream's latency, which places it where the sink plays it.
class MonitorRecorder {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Rate = 48000;
    // Its stream's name, which PipeWire gives its node (e2e_monitor_record's own).
    static constexpr const char* NodeName = "monitor-recorder";

    explicit MonitorRecorder(const SoundServer& server, int latencyMs = 20);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Starts the recording and waits until the first blocks arrive; false with Error() otherwise.
    bool Start();
    void Stop();
    const std::string& Error() const { return error_; }
    bool Running() const { return running_; }

    std::uint64_t Frames() const;
    // Left channel of frames [from, to).
    std::vector<float> Samples(std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) const;
    // When the frame came out of the monitor (arrival, see above). Other tests' latencies are
    // measured to this moment.
    Clock::time_point TimeOf(std::uint64_t frame) const;
    // When the server's sink plays the frame (where a listener at a card would hear it): a
    // PulseAudio sink hands its monitor a block as it mixes it, ahead of its clock, and the
    // record stream's latency (negative on a monitor: pa_stream_get_latency) tells by how
    // much. The arrival, moved by the middle of the leads reported within a second of the
    // frame; the arrival alone where the server reports no monitor latency. The epoch before
    // anything was recorded.
    Clock::time_point HeardTimeOf(std::uint64_t frame) const;
    // What HeardTimeOf adds to TimeOf there, for the record of a run.
    Clock::duration MonitorLead(std::uint64_t frame) const;
    std::uint64_t FrameAt(Clock::time_point when) const;
    // Waits until frames up to the moment `when` (plus `margin`) have arrived.
    bool WaitUntilRecorded(Clock::time_point when,
                           std::chrono::milliseconds margin = std::chrono::milliseconds(100));
    // CPU time the reading thread has used, so a measurement of this process can leave it out.
    std::chrono::nanoseconds ReaderCpu() const;

  private:
    bool StartOnce(int waitMs);
    // Under mutex_.
    Clock::duration ArrivalOf(std::uint64_t frame) const;
    Clock::duration LeadAt(std::uint64_t frame) const;
    void Read(int fd);

    const SoundServer& server_;
    int latencyMs_;
    std::string error_;
    ChildProcess recording_;
    std::thread reader_;
    int fd_ = -1;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<float> left_;
    std::uint64_t frames_ = 0;
    struct Mark {
        std::uint64_t frames;  // recorded so far when the block arrived
        Clock::duration at;
        Clock::duration heard;  // when the server plays frame `frames`; min() if not told
        std::int64_t sinkUs;    // the monitor latency of the report behind it
    };
    std::vector<Mark> marks_;
    std::string logPath_;
};

}  // namespace servers
