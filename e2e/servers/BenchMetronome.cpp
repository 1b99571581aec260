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
#include "Bench.h"
#include "ChildProcess.h"
#include "DeviceSoundPlayer.h"
#include "MetronomeDialog.h"
#include "ScreenWatch.h"
#include "SoundAnalysis.h"

namespace bench {

namespace {

// The metronome as built, on a private Xvfb, driven by keys as a user would: measured as gtick
// is, from outside; its memory and CPU are its own (the bench's recorder holds the recording).
class ShippedMetronome {
  public:
    bool Start(const servers::SoundServer& server) {
        display_ = servers::StartXvfb(xvfb_, 800, 600, server.Folder() + "/xvfb-metronome.log");
        if (display_.empty()) return false;
        auto env = servers::CurrentEnvironment(server.ClientEnvironment());
        env["DISPLAY"] = display_;
        env["QT_QPA_PLATFORM"] = "xcb";
        if (!program_.Start({METRONOME_PROGRAM}, env, server.Folder() + "/metronome.log"))
            return false;
        Wait(3s);
        const std::string found = servers::RunTool(
            "xdotool", {"search", "--onlyvisible", "--name", "^Metronome"}, X(), 5s);
        window_ = static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
        return window_ != 0;
    }
    ~ShippedMetronome() {
        program_.Stop();
        xvfb_.Stop();
    }
    void Keys(const QStringList& keys) {
        QStringList args = {"windowfocus", "--sync", QString::number(window_), "key"};
        args += keys;
        servers::RunTool("xdotool", args, X(), 10s);
    }
    pid_t Pid() const { return program_.Pid(); }
    double RssMb() const {
        std::ifstream status("/proc/" + std::to_string(program_.Pid()) + "/status");
        std::string word;
        while (status >> word)
            if (word == "VmRSS:") {
                double kb = 0;
                status >> kb;
                return kb / 1024;
            }
        return 0;
    }
    const std::string& Display() const { return display_; }
    std::uint32_t Window() const { return window_; }

  private:
    servers::Environment X() const { return {{"DISPLAY", display_}}; }

    servers::ChildProcess xvfb_;
    servers::ChildProcess program_;
    std::string display_;
    std::uint32_t window_ = 0;
};

}  // namespace

// Bars of 4/4 with four clicks a beat at 208 and 40 BPM under load: every click at its frame,
// the program's memory over each run and its CPU; then its lamp against the click.
void Bench::Bars() {
    ShippedMetronome m;
    if (!m.Start(server_)) {
        Row("metronome bars", "the program did not start on Xvfb", "");
        return;
    }
    // From "On/Off": the meter list to 4/4, the subdivisions to 4, back to the tempo list.
    m.Keys({"Tab", "Tab", "Down", "Down", "Down", "Tab", "End", "shift+Tab", "shift+Tab"});
    const auto onOff = [&] { m.Keys({"Return"}); };  // Enter presses "On/Off" from the list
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

    // The lamp, watched from outside (the X server's pixels, grabbed about every millisecond)
    // against the click at the monitor: "100 Andante" in 4/4, one click a beat.
    QStringList to100 = {"Home"};
    for (int i = 0; i < 21; ++i) to100 << "Down";
    to100 << "Tab" << "Tab" << "Home";
    m.Keys(to100);
    servers::ScreenWatch watch(m.Display(), m.Window(), 0, 0, 0, 0,
                               [](const std::vector<std::uint32_t>& pixels, const auto&) {
                                   // Lit: the lamp's colours over more than its rim.
                                   return std::count_if(pixels.begin(), pixels.end(), [](auto p) {
                                              return p == 0xE6AA00 || p == 0xFFF578;
                                          }) > 10;
                               });
    Wait(500ms);
    const auto on = Clock::now();
    onOff();
    Wait(20s);
    onOff();
    const auto off = Clock::now();
    const auto lit = watch.Stop();
    recorder.WaitUntilRecorded(off);
    const auto left = recorder.Samples(0, recorder.FrameAt(off));
    std::vector<Clock::time_point> clicks;
    for (const std::uint64_t onset : servers::FindOnsets(left, recorder.FrameAt(on)))
        clicks.push_back(recorder.TimeOf(onset));
    // Each lighting in turn, in the run's log, for a look at an outlier.
    for (const auto moment : lit) {
        const auto one = servers::OffsetsToNearest({moment}, clicks, 1e6);
        std::fprintf(stderr, "lamp lit %.1f ms after On: %+.1f ms from the nearest click\n",
                     Ms(moment - on), one.empty() ? 0.0 : one.front());
    }
    Row("metronome lamp to click, from outside (Xvfb grabs), 100 BPM 20 s",
        watch.Error().empty()
            ? servers::OffsetFigure(servers::OffsetsToNearest(lit, clicks), clicks.size()) +
                  Format("; %zu grabs", watch.Grabs())
            : watch.Error(),
        "median <= 8, worst <= 17 ms");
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
