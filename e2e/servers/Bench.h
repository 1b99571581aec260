// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of tools/bench.sh on a real sound server (ServerBench.cpp has the command line):
// one run of one player, on its own private server, printed as rows.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MonitorRecorder.h"
#include "SoundServer.h"
#include "StealWatch.h"

namespace servers {
class ScreenWatch;
}

namespace triadora {
class ChordTrainerWindow;
}

namespace bench {

using namespace std::chrono_literals;
using servers::MonitorRecorder;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string program;
    servers::ServerKind server = servers::ServerKind::PulseAudio;
    std::string driver = "pulseaudio";
    int seconds = 120;
    int barSeconds = 300;              // each run of bars
    int presses = 20;
    std::string grab;                  // e2e_screen_grab, for a picture of gtick as it was driven
    std::uint64_t period = 0;          // external: the expected interval in frames
    std::vector<std::string> command;  // external: after "--"
};

extern std::string label;  // "PulseAudio" or "PipeWire", first column of every row

// One line "ROW<tab>measure<tab>figure<tab>target".
void Row(const std::string& measure, const std::string& figure, const std::string& target);

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Waits as the program itself would: in the event loop, without polling. Not QTest::qWait,
// which wakes every 10 ms: 0.7 % of a core, a figure the CPU rows would take for the program's.
inline void Wait(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

double Ms(Clock::duration d);
// CPU time of this process less the recorder's reading thread.
std::chrono::nanoseconds OwnCpu(const MonitorRecorder& recorder);
// CPU time of another process, from /proc/<pid>/stat (utime + stime).
std::chrono::nanoseconds ProcessCpu(pid_t pid);
double Percent(std::chrono::nanoseconds cpu, Clock::duration wall);
std::string LatencyFigure(std::vector<double> ms, int pressed);
// Onsets of any short sound after silence (gtick's tick has its own shape).
std::vector<std::uint64_t> LoudOnsets(const std::vector<float>& left, std::uint64_t from);

struct Tempo {
    int index;  // in the metronome's list
    int bpm;
    int samples;  // beat file length at 8 kHz
};
inline constexpr Tempo kTempos[] = {{0, 40, 11998}, {26, 120, 4004}, {38, 208, 2308}};

using OnsetFinder =
    std::function<std::vector<std::uint64_t>(const std::vector<float>&, std::uint64_t)>;

class Bench {
  public:
    explicit Bench(const Options& options);

    void Metronome();  // BenchMetronome.cpp
    void Triadora();   // BenchTriadora.cpp
    void Gtick();      // BenchGtick.cpp
    // The metronome's lamp and gtick's beat display against the click, one after the other on
    // one server and recording, watched the same way (BenchMetronome.cpp).
    void Lamp();
    // Any player run as a command under load, judged like the metronome: checks the
    // recording and analysis against a player known to keep time.
    void External();

  private:
    MonitorRecorder& Record();
    void Bars();  // the metronome's bars and lamp, BenchMetronome.cpp
    // What `watch` saw a window show of the beat against the clicks where the sink plays them,
    // while `startStop` plays 20 s: a row's figure.
    std::string ShownToClick(servers::ScreenWatch& watch, const std::function<void()>& startStop,
                             const OnsetFinder& onsets);
    void MidiKeyToSound(triadora::ChordTrainerWindow& form, MonitorRecorder& recorder);

    // A steady run under load: `toggle` starts the player, which plays for the run's seconds
    // with both cores busy and the steal watch on (`beforeStop` runs at the end of it), then
    // stops it; `judge` gets the recording, the frame of the start and the server's missed
    // cycles before it, while the watch is still on.
    void UnderLoad(const std::function<void()>& toggle, const std::function<void()>& beforeStop,
                   const std::function<void(MonitorRecorder&, const std::vector<float>&,
                                            std::uint64_t, std::size_t)>& judge);
    // From each `press` (then 500 ms) to the first sound it made; `release` stops it again.
    std::vector<double> KeyToSound(MonitorRecorder& recorder, int presses,
                                   const std::function<void()>& press,
                                   const std::function<void()>& release);
    // How many of the late beats came while a CPU of this machine stood still for 20 ms or more.
    std::string Stopped(const MonitorRecorder& recorder, const std::vector<std::uint64_t>& late,
                        double interval) const;
    // The cycles PipeWire's graph ran without a client done in time, since `before`.
    std::string Missed(std::size_t before) const;
    // CPU over 30 s of playing and 20 s stopped, with the beats heard in each span.
    std::string CpuFigure(MonitorRecorder& recorder,
                          const std::function<std::chrono::nanoseconds()>& cpuNow,
                          const std::function<void()>& toggle, const OnsetFinder& onsets);

    Options options_;
    std::unique_ptr<servers::StealWatch> steal_;
    servers::SoundServer server_;
    std::unique_ptr<MonitorRecorder> recorder_;
};

}  // namespace bench
