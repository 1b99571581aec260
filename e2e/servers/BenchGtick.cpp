// SPDX-License-Identifier: GPL-3.0-or-later
// gtick's rows, for comparison: the same measures on a metronome known to the desktop.
#include <cmath>
#include <cstdlib>

#include "Bench.h"
#include "ChildProcess.h"
#include "ScreenWatch.h"
#include "SoundAnalysis.h"

namespace bench {

// gtick under a private Xvfb, driven with xdotool at the window's fixed place.
void Bench::Gtick() {
    servers::ChildProcess xvfb;
    const std::string log = server_.Folder() + "/xvfb.log";
    const std::string display = servers::StartXvfb(xvfb, 800, 600, log);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb: %s\n", servers::ReadFile(log).c_str());
        std::exit(2);
    }
    auto env = servers::CurrentEnvironment(server_.ClientEnvironment());
    env["DISPLAY"] = display;
    env.erase("QT_QPA_PLATFORM");
    const auto xdotool = [&](const QStringList& args) {
        servers::RunTool("xdotool", args, {{"DISPLAY", display}}, 5s);
    };
    servers::ChildProcess gtick;
    if (!gtick.Start({"gtick"}, env, server_.Folder() + "/gtick.log")) {
        std::fprintf(stderr, "gtick did not start\n");
        std::exit(2);
    }
    Wait(2s);
    const auto speed = [&](int bpm) {
        xdotool({"mousemove", "368", "109", "click", "--repeat", "3", "1", "type",
                 QString::number(bpm)});
        xdotool({"key", "Tab"});
    };
    const auto startStop = [&] { xdotool({"mousemove", "212", "254", "click", "1"}); };

    for (const Tempo& tempo : kTempos) {
        speed(tempo.bpm);
        Wait(300ms);
        const auto grab = [&] {
            if (tempo.bpm != 208 || options_.grab.empty()) return;
            servers::RunTool(
                options_.grab,
                {QString::fromStdString(options_.grab.substr(0, options_.grab.rfind('/')) +
                                        "/gtick-" + label + ".png")},
                {{"DISPLAY", display}}, 10s);
        };
        UnderLoad(
            startStop, grab,
            [&](MonitorRecorder& recorder, const std::vector<float>& left, std::uint64_t first,
                std::size_t missedBefore) {
                auto onsets = LoudOnsets(left, first);
                if (!onsets.empty())
                    onsets.erase(onsets.begin());  // its first interval: from the second beat
                const double nominal = 60.0 * MonitorRecorder::Rate / tempo.bpm;
                std::vector<std::uint64_t> late;
                std::int64_t worst = 0;
                for (std::size_t i = 1; i < onsets.size(); ++i) {
                    const auto interval = static_cast<double>(onsets[i] - onsets[i - 1]);
                    if (interval > std::ceil(nominal)) late.push_back(onsets[i]);
                    const auto off_ = static_cast<std::int64_t>(std::llround(interval - nominal));
                    if (std::llabs(off_) > std::llabs(worst)) worst = off_;
                }
                Row(Format("gtick late beats, %d BPM, %d s under load", tempo.bpm,
                           options_.seconds),
                    Format("%zu of %zu (worst %+lld frames)%s%s", late.size(),
                           onsets.empty() ? std::size_t{0} : onsets.size() - 1,
                           static_cast<long long>(worst), Stopped(recorder, late, nominal).c_str(),
                           Missed(missedBefore).c_str()),
                    "(comparison)");
            });
    }

    MonitorRecorder& recorder = Record();
    speed(120);
    Wait(300ms);
    const auto latencies = KeyToSound(recorder, options_.presses, startStop, startStop);
    Row("gtick click to sound (xdotool)", LatencyFigure(latencies, options_.presses),
        "(comparison)");

    Wait(4s);
    Row("gtick CPU playing / stopped",
        CpuFigure(
            recorder, [&] { return ProcessCpu(gtick.Pid()); }, startStop, LoudOnsets),
        "(comparison)");

    // In 4/4 (its meter buttons), as the metronome's bars are measured.
    xdotool({"mousemove", "233", "208", "click", "1"});
    Wait(4s);
    Row("gtick CPU playing / stopped, 4/4",
        CpuFigure(
            recorder, [&] { return ProcessCpu(gtick.Pid()); }, startStop, LoudOnsets),
        "(comparison)");

    // What it shows of the beat against the click, watched from outside as the metronome's
    // lamp is: each change of its window after a still moment.
    speed(100);
    Wait(300ms);
    const auto found =
        servers::RunTool("xdotool", {"search", "--onlyvisible", "--name", "gtick|Metronome"},
                         {{"DISPLAY", display}}, 5s);
    const auto window = static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
    Clock::time_point lastChange{};
    servers::ScreenWatch watch(
        display, window, 0, 270, 427, 25,
        [&](const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>& before) {
            const auto now = Clock::now();
            if (before.empty() || pixels == before) return false;
            const bool fresh = now - lastChange > 50ms;
            lastChange = now;
            return fresh;
        });
    Wait(500ms);
    const auto on = Clock::now();
    startStop();
    Wait(20s);
    startStop();
    const auto off = Clock::now();
    const auto shown = watch.Stop();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    std::vector<Clock::time_point> clicks;
    for (const std::uint64_t onset : LoudOnsets(left, recorder.FrameAt(on)))
        clicks.push_back(recorder.TimeOf(onset));
    Row("gtick beat shown to click, from outside (Xvfb grabs), 100 BPM 20 s",
        watch.Error().empty()
            ? servers::OffsetFigure(servers::OffsetsToNearest(shown, clicks), clicks.size())
            : watch.Error(),
        "(comparison)");
    gtick.Stop();
    xvfb.Stop();
}

}  // namespace bench
