// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome's rows: late beats under load at three tempi, key to sound, CPU; bars of 4/4
// with four clicks a beat under load (every click at its frame, memory, CPU) and the beat
// lamp against the click.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "BarAnalysis.h"
#include "BeatLamp.h"
#include "Bench.h"
#include "ChildProcess.h"
#include "DeviceSoundPlayer.h"
#include "MetronomeDialog.h"
#include "ScreenWatch.h"
#include "SoundAnalysis.h"

namespace bench {

namespace {

// This process's resident memory, in MB.
double RssMb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
    return 0;
}

// Notes when the lamp is painted lit: the moment it shows a beat.
class LampWatch : public QObject {
  public:
    explicit LampWatch(metronome::BeatLamp& lamp) : lamp_(lamp) { lamp.installEventFilter(this); }
    std::vector<Clock::time_point> lit;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const bool on = lamp_.Shown() != metronome::BeatLamp::Light::Off;
            if (on && !wasOn_) lit.push_back(Clock::now());
            wasOn_ = on;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    metronome::BeatLamp& lamp_;
    bool wasOn_ = false;
};

}  // namespace

// The lamp of the program as built, on a private Xvfb, watched from outside: the moment the X
// server holds it lit, beside the click at the monitor. "100 Andante", every beat alike.
void Bench::LampFromOutside() {
    servers::ChildProcess xvfb;
    const std::string display =
        servers::StartXvfb(xvfb, 800, 600, server_.Folder() + "/xvfb-lamp.log");
    if (display.empty()) {
        Row("metronome lamp to click, seen from outside", "Xvfb did not start", "");
        return;
    }
    auto env = servers::CurrentEnvironment(server_.ClientEnvironment());
    env["DISPLAY"] = display;
    env["QT_QPA_PLATFORM"] = "xcb";
    servers::ChildProcess program;
    if (!program.Start({METRONOME_PROGRAM}, env, server_.Folder() + "/metronome.log")) {
        Row("metronome lamp to click, seen from outside", "the program did not start", "");
        return;
    }
    Wait(3s);
    const servers::Environment x{{"DISPLAY", display}};
    const std::string found =
        servers::RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Metronome"}, x, 5s);
    const auto window = static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
    MonitorRecorder& recorder = Record();
    // Lit: the lamp's two colours over more than its rim.
    servers::ScreenWatch watch(
        display, window, 0, 0, 0, 0, [](const std::vector<std::uint32_t>& pixels, const auto&) {
            return std::count_if(pixels.begin(), pixels.end(),
                                 [](auto p) { return p == 0xE6AA00 || p == 0xFFF578; }) > 10;
        });
    Wait(500ms);
    const auto on = Clock::now();
    servers::RunTool("xdotool", {"windowfocus", "--sync", QString::number(window), "key", "Return"},
                     x, 5s);
    Wait(20s);
    servers::RunTool("xdotool", {"key", "Return"}, x, 5s);
    const auto off = Clock::now();
    const auto lit = watch.Stop();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    std::vector<Clock::time_point> clicks;
    for (const std::uint64_t onset : servers::FindOnsets(left, recorder.FrameAt(on)))
        clicks.push_back(recorder.TimeOf(onset));
    Row("metronome lamp to click, from outside (Xvfb grabs), 100 BPM 20 s",
        watch.Error().empty()
            ? servers::OffsetFigure(servers::OffsetsToNearest(lit, clicks), clicks.size()) +
                  Format("; %zu grabs", watch.Grabs())
            : watch.Error(),
        "median <= 8, worst <= 17 ms");
    program.Stop();
    xvfb.Stop();
}

void Bench::Bars(metronome::MetronomeDialog& dialog, const std::function<void()>& onOff) {
    dialog.MeterList()->setCurrentIndex(3);        // 4/4
    dialog.SubdivisionList()->setCurrentIndex(3);  // four a beat
    const metronome::Bar bar{3, 4};
    const int seconds = options_.seconds;
    options_.seconds = options_.barSeconds;
    for (const Tempo& tempo : {kTempos[2], kTempos[0]}) {
        dialog.TempoList()->setCurrentIndex(tempo.index);
        const auto expected = servers::RenderedBar(tempo.samples, bar);
        const double rssBefore = RssMb();
        double rssAfter = 0;
        UnderLoad(
            onOff, [&] { rssAfter = RssMb(); },
            [&](MonitorRecorder& recorder, const std::vector<float>& left, std::uint64_t first,
                std::size_t missedBefore) {
                const auto onsets = servers::FindOnsets(left, first);
                // From the second click, as the beats above: PulseAudio's monitor may
                // miss the start of a stream.
                const auto heard = servers::FollowBars(left, onsets, 1, expected);
                std::vector<std::uint64_t> late;
                for (const std::uint64_t frame : heard.faults) late.push_back(frame);
                Row(Format("metronome 4/4 x4 clicks off their frame, %d BPM, %d s, load", tempo.bpm,
                           options_.seconds),
                    Format("%zu of %zu%s%s", heard.faults.size(), heard.clicks,
                           Stopped(recorder, late,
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

    // The lamp against the clicks heard: each lamp lighting beside the beat's click at the
    // monitor (clicks between beats have no lamp), 120 BPM 4/4 for 20 s.
    MonitorRecorder& recorder = Record();
    dialog.TempoList()->setCurrentIndex(26);
    dialog.SubdivisionList()->setCurrentIndex(0);
    LampWatch watch(*dialog.Lamp());
    const auto on = Clock::now();
    onOff();
    Wait(20s);
    onOff();
    const auto off = Clock::now();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    const auto onsets = servers::FindOnsets(left, recorder.FrameAt(on));
    std::vector<double> offsets;
    for (const auto lit : watch.lit) {
        double nearest = 1e9;
        for (const std::uint64_t onset : onsets) {
            const double ms = Ms(lit - recorder.TimeOf(onset));
            if (std::abs(ms) < std::abs(nearest)) nearest = ms;
        }
        if (std::abs(nearest) < 250) offsets.push_back(nearest);
    }
    std::sort(offsets.begin(), offsets.end(),
              [](double a, double b) { return std::abs(a) < std::abs(b); });
    std::string figure = "no lamp lit";
    if (!offsets.empty()) {
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        figure = Format("median %+.1f ms, worst %+.1f ms (%zu of %zu beats; + lamp late)",
                        sorted[sorted.size() / 2], offsets.back(), offsets.size(), onsets.size());
    }
    Row("metronome lamp painted (in process) to click at the monitor, 120", figure,
        "median <= 8, worst <= 17 ms");
    dialog.MeterList()->setCurrentIndex(0);

    // CPU while 4/4 x4 plays at 208.
    dialog.MeterList()->setCurrentIndex(3);
    dialog.SubdivisionList()->setCurrentIndex(3);
    dialog.TempoList()->setCurrentIndex(38);
    Wait(4s);
    Row("metronome CPU playing / stopped, 4/4 x4 at 208, lamp on",
        CpuFigure(
            recorder, [&] { return OwnCpu(recorder); }, onOff,
            [](const std::vector<float>& l, std::uint64_t from) {
                return servers::FindOnsets(l, from);
            }),
        "<= half of gtick's");
    dialog.MeterList()->setCurrentIndex(0);
    dialog.SubdivisionList()->setCurrentIndex(0);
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

    Bars(dialog, onOff);
    LampFromOutside();
}

}  // namespace bench
