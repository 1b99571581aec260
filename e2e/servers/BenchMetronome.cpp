// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome's rows: late beats under load at three tempi, key to sound, CPU; bars of 4/4
// with four clicks a beat under load (every click at its frame, memory, CPU). The beat lamp
// against the click, beside gtick's visual tick.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "BarAnalysis.h"
#include "Bench.h"
#include "BenchWindows.h"
#include "ChildProcess.h"
#include "DeviceSoundPlayer.h"
#include "MetronomeDialog.h"
#include "ScreenWatch.h"
#include "SoundAnalysis.h"

namespace bench {

// Bars of 4/4 with four clicks a beat at 208 and 40 BPM under load: every click at its frame,
// the program's memory over each run and its CPU.
void Bench::Bars() {
    ShippedMetronome m;
    if (!m.Start(server_)) {
        Row("metronome bars", "the program did not start on Xvfb", "");
        return;
    }
    // From "On/Off": the meter list to 4/4, the subdivisions to 4, back to the tempo list.
    m.Keys({"Tab", "Tab", "Down", "Down", "Down", "Tab", "End", "shift+Tab", "shift+Tab"});
    const auto onOff = [&] { m.OnOff(); };
    const metronome::Bar bar{3, 4};
    const int seconds = options_.seconds;
    options_.seconds = options_.barSeconds;
    for (const Tempo& tempo : {kTempos[2], kTempos[0]}) {
        m.Keys(tempo.bpm == 208 ? QStringList{"End", "Up"} : QStringList{"Home"});
        const auto expected = servers::RenderedBar(tempo.samples, bar);
        const double rssBefore = m.RssMb();
        double rssAfter = 0;
        UnderLoad(
            onOff, [&] { rssAfter = m.RssMb(); },
            [&](MonitorRecorder& recorder, const std::vector<float>& left, std::uint64_t first,
                std::size_t missedBefore) {
                const auto onsets = servers::FindOnsets(left, first);
                // From the second click, as the beats above: PulseAudio's monitor may miss the
                // start of a stream.
                const auto heard = servers::FollowBars(left, onsets, 1, expected);
                Row(Format("metronome 4/4 x4 clicks off their frame, %d BPM, %d s, load",
                           tempo.bpm, options_.seconds),
                    Format("%zu of %zu%s%s", heard.faults.size(), heard.clicks,
                           Stopped(recorder, heard.faults,
                                   static_cast<double>(expected.frames) /
                                       static_cast<double>(expected.at.size()))
                               .c_str(),
                           Missed(missedBefore).c_str()),
                    "0");
            });
        Row(Format("metronome memory over that run, %d BPM", tempo.bpm),
            Format("%.1f MB -> %.1f MB", rssBefore, rssAfter), "flat");
    }
    options_.seconds = seconds;

    MonitorRecorder& recorder = Record();
    m.Keys({"End", "Up"});
    Wait(4s);
    Row("metronome CPU playing / stopped, 4/4 x4 at 208, lamp on",
        CpuFigure(
            recorder, [&] { return ProcessCpu(m.Pid()); }, onOff,
            [](const std::vector<float>& l, std::uint64_t from) {
                return servers::FindOnsets(l, from);
            }),
        "<= half of gtick's, 4/4");
}

std::string Bench::ShownToClick(servers::ScreenWatch& watch,
                                const std::function<void()>& startStop,
                                const OnsetFinder& onsets) {
    MonitorRecorder& recorder = Record();
    Wait(500ms);
    const auto on = Clock::now();
    startStop();
    Wait(20s);
    startStop();
    const auto off = Clock::now();
    const auto shown = watch.Stop();
    if (!watch.Error().empty()) return watch.Error();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    // Each click where the sink plays it, and (for the log) where the monitor handed it over.
    std::vector<Clock::time_point> played;
    std::vector<Clock::time_point> arrived;
    for (const std::uint64_t onset : onsets(left, recorder.FrameAt(on))) {
        played.push_back(recorder.HeardTimeOf(onset));
        arrived.push_back(recorder.TimeOf(onset));
    }
    // At 100 BPM every moment lies within 300 ms of a click.
    constexpr double kHalfBeatMs = 300;
    for (const auto moment : shown) {
        const auto one = servers::OffsetsToNearest({moment}, played, 1e6);
        std::fprintf(stderr, "shown %.1f ms after the start: %+.1f ms from the nearest click\n",
                     Ms(moment - on), one.empty() ? 0.0 : one.front());
    }
    const double lead = Ms(recorder.MonitorLead(recorder.FrameAt(on + 10s)));
    std::fprintf(stderr, "against the monitor's arrival instead: %s\n",
                 servers::OffsetFigure(servers::OffsetsToNearest(shown, arrived, kHalfBeatMs),
                                           arrived.size())
                     .c_str());
    return servers::OffsetFigure(servers::OffsetsToNearest(shown, played, kHalfBeatMs),
                                 played.size()) +
           Format("; the monitor's lead %+.1f ms; %zu grabs", lead, watch.Grabs());
}

void Bench::Lamp() {
    ShippedMetronome m;
    GtickWindow gtick;
    if (!m.Start(server_) || !gtick.Start(server_)) {
        Row("lamp to click", "a program did not start on Xvfb", "");
        return;
    }
    // Both at 100 BPM in 4/4, one click a beat: the metronome from its start state.
    m.Keys({"Tab", "Tab", "Down", "Down", "Down"});
    gtick.Speed(100);
    gtick.Meter44();
    Wait(1s);
    const auto onsets = [](const std::vector<float>& l, std::uint64_t from) {
        return servers::FindOnsets(l, from);
    };
    // The first "On" after the program came up (its stream waited corked till then), and one
    // after an "Off".
    for (const char* which : {"first On", "On again"}) {
        const auto lamp = m.WatchLamp();
        Row(Format("metronome lamp to click, %s, from outside (Xvfb grabs), 100 BPM 20 s", which),
            ShownToClick(*lamp, [&] { m.OnOff(); }, onsets), "median <= 8, worst <= 17 ms");
    }
    gtick.ShowVisualTick();
    const auto beat = gtick.WatchBeat();
    Row("gtick beat shown to click, from outside (Xvfb grabs), 100 BPM 20 s",
        ShownToClick(*beat, [&] { gtick.StartStop(); }, LoudOnsets), "(comparison)");
}

void Bench::Metronome() {
    metronome::DeviceSoundPlayer player;
    metronome::MetronomeDialog dialog(player);
    dialog.show();
    const auto onOff = [&] { QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton); };
    Wait(200ms);

    for (const Tempo& tempo : kTempos) {
        dialog.TempoList()->setCurrentIndex(tempo.index);
        UnderLoad(onOff, {},
                  [&](MonitorRecorder& recorder, const std::vector<float>& left,
                      std::uint64_t first, std::size_t missedBefore) {
                      const auto onsets = servers::FindOnsets(left, first);
                      const auto period =
                          static_cast<std::uint64_t>(tempo.samples) * servers::kFramesPerBeatSample;
                      const auto timing = servers::CheckIntervals(onsets, period);
                      std::vector<std::uint64_t> late;
                      for (std::size_t i = 1; i < onsets.size(); ++i)
                          if (onsets[i] - onsets[i - 1] > period) late.push_back(onsets[i]);
                      Row(Format("metronome late beats, %d BPM, %d s under load", tempo.bpm,
                                 options_.seconds),
                          Format("%zu of %zu (worst %+lld frames)%s%s", timing.late,
                                 timing.intervals, static_cast<long long>(timing.worst),
                                 Stopped(recorder, late, static_cast<double>(period)).c_str(),
                                 Missed(missedBefore).c_str()),
                          "0");
                  });
    }

    // Key to first sound, from Off with the device open (a press a second).
    MonitorRecorder& recorder = Record();
    dialog.TempoList()->setCurrentIndex(26);
    const std::vector<double> latencies = KeyToSound(recorder, options_.presses, onOff, onOff);
    Row("metronome key to sound", LatencyFigure(latencies, options_.presses), "<= 10 ms median");

    // The first "On" of a program just started, a second after its window came up.
    std::vector<double> first;
    const int starts = std::max(3, options_.presses / 4);
    for (int i = 0; i < starts; ++i) {
        metronome::DeviceSoundPlayer freshPlayer;
        metronome::MetronomeDialog fresh(freshPlayer);
        fresh.show();
        fresh.TempoList()->setCurrentIndex(26);
        Wait(1s);
        const auto freshOnOff = [&] { QTest::mouseClick(fresh.OnOffButton(), Qt::LeftButton); };
        for (const double ms : KeyToSound(recorder, 1, freshOnOff, freshOnOff)) first.push_back(ms);
    }
    Row("metronome key to sound, first On after start", LatencyFigure(first, starts),
        "<= 10 ms median");

    // CPU, no load: 120 BPM for 30 s, then stopped (after the device has closed).
    Wait(4s);
    Row("metronome CPU playing / stopped",
        CpuFigure(
            recorder, [&] { return OwnCpu(recorder); }, onOff,
            [](const std::vector<float>& left, std::uint64_t from) {
                return servers::FindOnsets(left, from);
            }),
        "<= 1 % / 0");

    Bars();
}

}  // namespace bench
