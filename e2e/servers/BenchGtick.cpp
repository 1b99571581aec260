// SPDX-License-Identifier: GPL-3.0-or-later
// gtick's rows, for comparison: the same measures on a metronome known to the desktop.
#include <cmath>
#include <cstdlib>

#include "Bench.h"
#include "BenchWindows.h"
#include "ChildProcess.h"
#include "ScreenWatch.h"
#include "SoundAnalysis.h"

namespace bench {

// gtick under a private Xvfb, driven with xdotool at the window's fixed places.
void Bench::Gtick() {
    GtickWindow gtick;
    // Ends the whole bench process with status 2 when gtick or its Xvfb cannot start, where Bars
    // and Lamp print a row and return.
    if (!gtick.Start(server_)) std::exit(2);
    const auto speed = [&](int bpm) { gtick.Speed(bpm); };
    const auto startStop = [&] { gtick.StartStop(); };
    const std::string& display = gtick.Display();

    for (const Tempo& tempo : kTempos) {
        speed(tempo.bpm);
        Wait(300ms);
        // Handed over as beforeStop, so it runs while gtick still plays. It acts at 208 BPM alone,
        // and the picture lands beside the grab tool: /x/grab with label PipeWire gives
        // /x/gtick-PipeWire.png.
        const auto grab = [&] {
            if (tempo.bpm != 208 || options_.grab.empty()) return;
            servers::RunTool(
                options_.grab,
                {QString::fromStdString(options_.grab.substr(0, options_.grab.rfind('/')) +
                                        "/gtick-" + label + ".png")},
                {{"DISPLAY", display}}, 10s);
        };
        // The one button both starts and stops gtick, so gtick has to be silent on entry, or the
        // two clicks would swap their meaning.
        UnderLoad(
            startStop, grab,
            [&](MonitorRecorder& recorder, const std::vector<float>& left, std::uint64_t first,
                std::size_t missedBefore) {
                auto onsets = LoudOnsets(left, first);
                if (!onsets.empty())
                    onsets.erase(onsets.begin());  // its first interval: from the second beat
                // Kept fractional, as a beat need not be a whole number of frames: at a rate of
                // 48000, 208 BPM would give 13846.15.
                const double nominal = 60.0 * MonitorRecorder::Rate / tempo.bpm;
                std::vector<std::uint64_t> late;
                std::int64_t worst = 0;
                for (std::size_t i = 1; i < onsets.size(); ++i) {
                    const auto interval = static_cast<double>(onsets[i] - onsets[i - 1]);
                    // Rounding up forgives the part frame: with 13846.15, an interval of 13847
                    // passes and 13848 is late.
                    if (interval > std::ceil(nominal)) late.push_back(onsets[i]);
                    const auto off_ = static_cast<std::int64_t>(std::llround(interval - nominal));
                    // Compared by size but stored with its sign, so the worst may be an early beat
                    // that is not counted as late.
                    if (std::llabs(off_) > std::llabs(worst)) worst = off_;
                }
                // Intervals are one fewer than onsets; the empty case is apart because size() - 1
                // would wrap round.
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
    // gtick is a separate process, so its CPU is read by pid; OwnCpu would measure the bench
    // itself.
    Row("gtick CPU playing / stopped",
        CpuFigure(
            recorder, [&] { return ProcessCpu(gtick.Pid()); }, startStop, LoudOnsets),
        "(comparison)");

    // In 4/4 (its meter buttons), as the metronome's bars are measured.
    gtick.Meter44();
    Wait(4s);
    // The figure that the metronome's 4/4 CPU row in Bars names as its target.
    Row("gtick CPU playing / stopped, 4/4",
        CpuFigure(
            recorder, [&] { return ProcessCpu(gtick.Pid()); }, startStop, LoudOnsets),
        "(comparison)");

    gtick.Stop();
}

}  // namespace bench
