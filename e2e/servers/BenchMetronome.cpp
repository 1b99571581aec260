// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome's rows: late beats under load at three tempi, key to sound, CPU.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "Bench.h"
#include "ChildProcess.h"
#include "MetronomeDialog.h"
#include "DeviceSoundPlayer.h"
#include "SoundAnalysis.h"

namespace bench {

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
}

}  // namespace bench
