// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bench.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ChildProcess.h"
#include "SoundAnalysis.h"

namespace bench {

std::string label;

// The label and the measure share the first tabbed column after ROW, joined by a colon.
void Row(const std::string& measure, const std::string& figure, const std::string& target) {
    std::printf("ROW\t%s: %s\t%s\t%s\n", label.c_str(), measure.c_str(), figure.c_str(),
                target.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a finished row would stay
    // unseen until much later in a long run.
    std::fflush(stdout);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A running total since the process began, so a caller needs two readings and their difference, as
// CpuFigure takes them. The recorder's reading thread lives in this process, so getrusage counts
// it and its share has to come off.
std::chrono::nanoseconds OwnCpu(const MonitorRecorder& recorder) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto total = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return total - recorder.ReaderCpu();
}

// Also a running total. It gives zero when the text has no closing parenthesis or too few fields
// after it.
std::chrono::nanoseconds ProcessCpu(pid_t pid) {
    const std::string stat = servers::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting is reliable only after the last one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::vector<std::string> fields;
    // Skips the parenthesis and the space, so fields[0] is the third field of the stat line, the
    // state. utime and stime, the 14th and 15th, are then fields[11] and fields[12].
    std::size_t at = close + 2;
    while (at < stat.size()) {
        const auto space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        // The last field has no space after it. Without this break, npos + 1 would wrap to 0 and
        // the loop would start over from the beginning.
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return {};
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    // At 100 ticks a second, 250 ticks become 2.5e9 ns.
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(ticks * 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK))));
}

// Relative to one core: 3 s of CPU in 30 s is 10, and several busy threads can exceed 100. The
// wall time must not be zero.
double Percent(std::chrono::nanoseconds cpu, Clock::duration wall) {
    return 100.0 * std::chrono::duration<double>(cpu).count() /
           std::chrono::duration<double>(wall).count();
}

std::string LatencyFigure(std::vector<double> ms, int pressed) {
    if (ms.empty()) return "no sound";
    std::sort(ms.begin(), ms.end());
    // With an even count this takes the upper of the two middle values: of 20 it is the eleventh.
    // Fewer values than presses means that some presses gave no sound.
    return Format("median %.1f ms, max %.1f ms (%zu of %d heard)", ms[ms.size() / 2], ms.back(),
                  ms.size(), pressed);
}

std::vector<std::uint64_t> LoudOnsets(const std::vector<float>& left, std::uint64_t from) {
    std::vector<std::uint64_t> onsets;
    // Starts at the full count, so a sound right at `from` is an onset although no silence was
    // seen before it.
    std::uint64_t quiet = 2000;
    for (std::uint64_t i = from; i < left.size(); ++i) {
        if (std::fabs(left[i]) > 0.05F) {
            if (quiet >= 2000) onsets.push_back(i);
            quiet = 0;
        } else if (std::fabs(left[i]) < 0.01F) {
            // Levels from 0.01 to 0.05 neither count as quiet nor reset the count, so a fading
            // tail delays the next onset but does not make one. Zero crossings inside a tick add a
            // few quiet samples, which its next loud sample clears.
            ++quiet;
        }
    }
    return onsets;
}

Bench::Bench(const Options& options) : options_(options), server_(options.server) {
    server_.ExportToThisProcess(options.driver);
    if (!server_.Start()) {
        std::fprintf(stderr, "%s\n", server_.Error().c_str());
        std::exit(2);
    }
}

// Destroys the previous recorder, so a reference from an earlier call must not be used after this
// one.
MonitorRecorder& Bench::Record() {
    recorder_ = std::make_unique<MonitorRecorder>(server_);
    if (!recorder_->Start()) {
        std::fprintf(stderr, "%s\n", recorder_->Error().c_str());
        std::exit(2);
    }
    return *recorder_;
}

// `toggle` is called twice and must act as a start/stop switch, with the player stopped on entry.
void Bench::UnderLoad(const std::function<void()>& toggle, const std::function<void()>& beforeStop,
                      const std::function<void(MonitorRecorder&, const std::vector<float>&,
                                               std::uint64_t, std::size_t)>& judge) {
    MonitorRecorder& recorder = Record();
    servers::BusyLoad load;
    // Only while beats are counted: its probes would count in the CPU figures.
    steal_ = std::make_unique<servers::StealWatch>();
    const std::size_t missedBefore = server_.MissedCycles();
    // Read before the toggle, so the start frame handed to `judge` does not fall after the first
    // beat.
    const auto on = Clock::now();
    toggle();
    Wait(std::chrono::seconds(options_.seconds));
    if (beforeStop) beforeStop();
    toggle();
    const auto off = Clock::now();
    // The recording runs behind the clock; the samples up to `off` must have arrived before they
    // are copied.
    recorder.WaitUntilRecorded(off);
    judge(recorder, recorder.Samples(0, recorder.FrameAt(off)), recorder.FrameAt(on), missedBefore);
    // Only after `judge`, because Stopped reads the watch and returns an empty text without it.
    steal_.reset();
    Wait(500ms);
}

std::vector<double> Bench::KeyToSound(MonitorRecorder& recorder, int presses,
                                      const std::function<void()>& press,
                                      const std::function<void()>& release) {
    std::vector<double> latencies;
    for (int i = 0; i < presses; ++i) {
        const auto pressed = Clock::now();
        press();
        Wait(500ms);
        recorder.WaitUntilRecorded(Clock::now());
        // Copied from frame 0, so an index in `left` is also a frame number of the recorder.
        const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
        // The search begins 20 ms early to allow for error in matching frames to clock times, so a
        // latency may come out slightly negative. A press without a sound adds no entry, which
        // LatencyFigure shows as a lower heard count.
        if (const auto onset = servers::FirstSound(left, recorder.FrameAt(pressed - 20ms), 0.01F))
            latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
        release();
        Wait(500ms);
    }
    return latencies;
}

void Bench::External() {
    MonitorRecorder& recorder = Record();
    servers::BusyLoad load;
    servers::ChildProcess player;
    const auto on = Clock::now();
    player.Start(options_.command, servers::CurrentEnvironment(server_.ClientEnvironment()),
                 server_.Folder() + "/player.log");
    player.Wait(std::chrono::seconds(options_.seconds + 30));
    const auto off = Clock::now();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    // Searching from the start frame leaves out whatever was recorded before the command ran.
    const auto onsets = servers::FindOnsets(left, recorder.FrameAt(on));
    const auto timing = servers::CheckIntervals(onsets, options_.period);
    Row(Format("%s late beats under load", options_.command.front().c_str()),
        Format("%zu of %zu (worst %+lld frames)", timing.late, timing.intervals,
               static_cast<long long>(timing.worst)),
        "0");
    // Details go to stderr, which keeps stdout to the rows.
    std::fputs(timing.faults.c_str(), stderr);
}

// How many of the late beats came while a CPU of this machine stood still for 20 ms or more
// (the host took it). A player rides that out on PulseAudio with a long enough queue; on
// PipeWire every client process must answer every cycle, and the server's own clients
// (pipewire-pulse) stand still with the rest.
// A beat is late for whatever happened since the beat before it, so that whole interval
// counts, and a little after the onset for the time its frame is placed by.
std::string Bench::Stopped(const MonitorRecorder& recorder, const std::vector<std::uint64_t>& late,
                           double interval) const {
    if (late.empty() || !steal_) return "";
    // Frames to milliseconds: an interval of half of Rate, as at 120 BPM, is 500 ms, so the span
    // looked at reaches from 550 ms before the late beat to 50 ms after it.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::duration<double>(interval / MonitorRecorder::Rate)) +
                       50ms;
    std::size_t stopped = 0;
    for (const std::uint64_t frame : late) {
        const auto at = recorder.TimeOf(frame);
        if (steal_->Within(at - since, at + 50ms) >= 20ms) ++stopped;
    }
    return Format("; %zu of them with a CPU stopped", stopped);
}

// The cycles PipeWire's graph ran without a client done in time, since `before`.
std::string Bench::Missed(std::size_t before) const {
    if (server_.Kind() != servers::ServerKind::PipeWire) return "";
    // The counter covers the server's whole run: 7 before and 9 now gives 2.
    return Format("; the server missed %zu cycles", server_.MissedCycles() - before);
}

// CPU over 30 s of playing and 20 s stopped (from 5 s after the stop), with the beats
// heard in each span, which shows that the toggle did what it should.
std::string Bench::CpuFigure(MonitorRecorder& recorder,
                             const std::function<std::chrono::nanoseconds()>& cpuNow,
                             const std::function<void()>& toggle, const OnsetFinder& onsets) {
    const auto measure = [&](std::chrono::seconds span, std::size_t& beats) {
        const auto start = Clock::now();
        const auto cpu = cpuNow();
        Wait(span);
        const auto end = Clock::now();
        // The CPU is read before the recording is fetched and searched, since that work runs in
        // this process and would otherwise count in OwnCpu's figure.
        const double percent = Percent(cpuNow() - cpu, end - start);
        recorder.WaitUntilRecorded(end);
        beats = onsets(recorder.Samples(0, recorder.FrameAt(end)), recorder.FrameAt(start)).size();
        return percent;
    };
    std::size_t heardPlaying = 0;
    std::size_t heardStopped = 0;
    toggle();
    // Leaves the cost of starting up out of the playing figure.
    Wait(2s);
    const double playing = measure(30s, heardPlaying);
    toggle();
    Wait(5s);
    const double stopped = measure(20s, heardStopped);
    return Format("%.2f %% / %.2f %% of a core (beats heard: %zu / %zu)", playing, stopped,
                  heardPlaying, heardStopped);
}

}  // namespace bench
