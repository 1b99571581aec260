// SPDX-License-Identifier: GPL-3.0-or-later
// Figures on a real sound server, for tools/bench.sh:
//   sound_server_bench metronome|triadora|gtick --server pulseaudio|pipewire
//                      [--driver pulseaudio|pipewire] [--seconds N] [--presses N]
//   sound_server_bench external --server ... --period FRAMES -- COMMAND...
// (the last runs any player of the metronome's clicks and counts its late beats)
// Each run starts its own private server with a null sink and records its monitor. It prints
// lines "ROW<tab>measure<tab>figure<tab>target".
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MetronomeDialog.h"
#include "JackKeyboard.h"
#include "JackServer.h"
#include "MonitorRecorder.h"
#include "RtMidiInput.h"
#include "SdlSoundPlayer.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "StealWatch.h"
#include "StaffArt.h"
#include "Unit1.h"
#include "play.h"

namespace {

using namespace std::chrono_literals;
using servers::MonitorRecorder;
using servers::SoundServer;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string program;
    servers::ServerKind server = servers::ServerKind::PulseAudio;
    std::string driver = "pulseaudio";
    int seconds = 120;
    int presses = 20;
    std::string grab;  // e2e_screen_grab, for a picture of gtick as it was driven
    std::uint64_t period = 0;           // external: the expected interval in frames
    std::vector<std::string> command;   // external: after "--"
};

std::string label;  // "PulseAudio" or "PipeWire", first column of every row

void Row(const std::string& measure, const std::string& figure, const std::string& target) {
    std::printf("ROW\t%s: %s\t%s\t%s\n", label.c_str(), measure.c_str(), figure.c_str(),
                target.c_str());
    std::fflush(stdout);
}

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Waits as the program itself would: in the event loop, without polling.
void Wait(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this process less the recorder's reading thread.
std::chrono::nanoseconds OwnCpu(const MonitorRecorder& recorder) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto total = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return total - recorder.ReaderCpu();
}

// CPU time of another process, from /proc/<pid>/stat (utime + stime).
std::chrono::nanoseconds ProcessCpu(pid_t pid) {
    const std::string stat = servers::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < stat.size()) {
        const auto space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return {};
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(ticks * 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK))));
}

double Percent(std::chrono::nanoseconds cpu, Clock::duration wall) {
    return 100.0 * std::chrono::duration<double>(cpu).count() /
           std::chrono::duration<double>(wall).count();
}

std::string LatencyFigure(std::vector<double> ms, int pressed) {
    if (ms.empty()) return "no sound";
    std::sort(ms.begin(), ms.end());
    return Format("median %.1f ms, max %.1f ms (%zu of %d heard)", ms[ms.size() / 2], ms.back(),
                  ms.size(), pressed);
}

// Onsets of any short sound after silence (gtick's tick has its own shape).
std::vector<std::uint64_t> LoudOnsets(const std::vector<float>& left, std::uint64_t from) {
    std::vector<std::uint64_t> onsets;
    std::uint64_t quiet = 2000;
    for (std::uint64_t i = from; i < left.size(); ++i) {
        if (std::fabs(left[i]) > 0.05F) {
            if (quiet >= 2000) onsets.push_back(i);
            quiet = 0;
        } else if (std::fabs(left[i]) < 0.01F) {
            ++quiet;
        }
    }
    return onsets;
}

struct Tempo {
    int index;     // in the metronome's list
    int bpm;
    int samples;   // beat file length at 8 kHz
};
constexpr Tempo kTempos[] = {{0, 40, 11998}, {26, 120, 4004}, {38, 208, 2308}};

class Bench {
  public:
    explicit Bench(const Options& options) : options_(options), server_(options.server) {
        server_.ExportToThisProcess(options.driver);
        if (!server_.Start()) {
            std::fprintf(stderr, "%s\n", server_.Error().c_str());
            std::exit(2);
        }
    }

    MonitorRecorder& Record() {
        recorder_ = std::make_unique<MonitorRecorder>(server_);
        if (!recorder_->Start()) {
            std::fprintf(stderr, "%s\n", recorder_->Error().c_str());
            std::exit(2);
        }
        return *recorder_;
    }

    void Metronome() {
        metronome::SdlSoundPlayer player;
        metronome::MetronomeDialog dialog(player);
        dialog.show();
        const auto onOff = [&] { QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton); };
        Wait(200ms);

        for (const Tempo& tempo : kTempos) {
            MonitorRecorder& recorder = Record();
            dialog.TempoList()->setCurrentIndex(tempo.index);
            servers::BusyLoad load;
            // Only while beats are counted: its probes would count in the CPU figures.
            steal_ = std::make_unique<servers::StealWatch>();
            const std::size_t missedBefore = server_.MissedCycles();
            const auto on = Clock::now();
            onOff();
            Wait(std::chrono::seconds(options_.seconds));
            onOff();
            const auto off = Clock::now();
            recorder.WaitUntilRecorded(off);
            const auto left = recorder.Samples(0, recorder.FrameAt(off));
            const auto onsets = servers::FindOnsets(left, recorder.FrameAt(on));
            const auto period = static_cast<std::uint64_t>(tempo.samples) * servers::kFramesPerBeatSample;
            const auto timing = servers::CheckIntervals(onsets, period);
            std::vector<std::uint64_t> late;
            for (std::size_t i = 1; i < onsets.size(); ++i)
                if (onsets[i] - onsets[i - 1] > period) late.push_back(onsets[i]);
            Row(Format("metronome late beats, %d BPM, %d s under load", tempo.bpm, options_.seconds),
                Format("%zu of %zu (worst %+lld frames)%s%s", timing.late, timing.intervals,
                       static_cast<long long>(timing.worst),
                       Stopped(recorder, late, static_cast<double>(period)).c_str(),
                       Missed(missedBefore).c_str()),
                "0");
            steal_.reset();
            Wait(500ms);
        }

        // Key to first sound, from Off with the device open (a press a second).
        MonitorRecorder& recorder = Record();
        dialog.TempoList()->setCurrentIndex(26);
        std::vector<double> latencies;
        for (int i = 0; i < options_.presses; ++i) {
            const auto pressed = Clock::now();
            onOff();
            Wait(500ms);
            recorder.WaitUntilRecorded(Clock::now());
            const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
            if (const auto onset = servers::FirstSound(left, recorder.FrameAt(pressed - 20ms), 0.01F))
                latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
            onOff();
            Wait(500ms);
        }
        Row("metronome key to sound", LatencyFigure(latencies, options_.presses), "<= 10 ms median");

        // The first "On" of a program just started, a second after its window came up.
        std::vector<double> first;
        const int starts = std::max(3, options_.presses / 4);
        for (int i = 0; i < starts; ++i) {
            metronome::SdlSoundPlayer freshPlayer;
            metronome::MetronomeDialog fresh(freshPlayer);
            fresh.show();
            fresh.TempoList()->setCurrentIndex(26);
            Wait(1s);
            const auto pressed = Clock::now();
            QTest::mouseClick(fresh.OnOffButton(), Qt::LeftButton);
            Wait(500ms);
            recorder.WaitUntilRecorded(Clock::now());
            const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
            if (const auto onset = servers::FirstSound(left, recorder.FrameAt(pressed - 20ms), 0.01F))
                first.push_back(Ms(recorder.TimeOf(*onset) - pressed));
            QTest::mouseClick(fresh.OnOffButton(), Qt::LeftButton);
            Wait(500ms);
        }
        Row("metronome key to sound, first On after start", LatencyFigure(first, starts),
            "<= 10 ms median");

        // CPU, no load: 120 BPM for 30 s, then stopped (after the device has closed).
        Wait(4s);
        Row("metronome CPU playing / stopped",
            CpuFigure(recorder, [&] { return OwnCpu(recorder); }, onOff,
                      [](const std::vector<float>& left, std::uint64_t from) {
                          return servers::FindOnsets(left, from);
                      }),
            "<= 1 % / 0");
    }

    void Triadora() {
        triadora::play::Start(triadora::MakeDefaultMidiOutput());
        std::optional<triadora::TForm1> form;
        form.emplace(7U);
        notation::SpriteSet notesForm;
        notation::SetDrawSettings({&notesForm.Store(true), true});
        form->show();
        Wait(1s);
        MonitorRecorder& recorder = Record();
        // Presses a second after the last chord's note-offs, when its release has died away
        // and the stream has closed; then presses right after a chord, into the open stream.
        struct Series {
            std::chrono::milliseconds after;
            const char* name;
        };
        std::optional<double> firstClick;
        for (const Series& series : {Series{700ms, "a second after the last chord"},
                                     Series{0ms, "0.3 s after the last chord (stream still open)"}}) {
            std::vector<double> latencies;
            int gaps = 0;
            Wait(2s);
            for (int i = 0; i < options_.presses; ++i) {
                const auto pressed = Clock::now();
                QTest::mouseClick(form->Button2, Qt::LeftButton);  // returns after the 1 s hold
                Wait(300ms);
                recorder.WaitUntilRecorded(Clock::now());
                const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
                // Over a release still ringing, the chord is its attack.
                const auto from = recorder.FrameAt(pressed - 20ms);
                if (const auto onset = series.after == 0ms ? servers::FirstAttack(left, from)
                                                           : servers::FirstSound(left, from, 0.01F)) {
                    latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
                    if (i == 0 && series.after == 700ms) firstClick = latencies.back();
                    if (!servers::SilentRuns(left, *onset, *onset + 43200, 8).empty()) ++gaps;
                }
                Wait(series.after);
            }
            Row(Format("Triadora click to sound, %s", series.name),
                LatencyFigure(latencies, options_.presses), "<= 15 ms median");
            if (series.after == 700ms)
                Row("Triadora click to sound, the first click after start",
                    firstClick ? Format("%.1f ms", *firstClick) : std::string("no sound"), "<= 15 ms");
            Row(Format("Triadora chords with a gap, no added load, %s", series.name),
                Format("%d of %zu", gaps, latencies.size()), "0");
        }
        MidiKeyToSound(*form, recorder);
        Wait(5s);
        const auto start = Clock::now();
        const auto cpu = OwnCpu(recorder);
        Wait(20s);
        Row("Triadora CPU idle (5 s after a chord)",
            Format("%.2f %% of a core", Percent(OwnCpu(recorder) - cpu, Clock::now() - start)), "0");
        form.reset();
        triadora::play::End();
    }

    // A MIDI keyboard played into Triadora through a private jackd with 64-frame cycles (JACK
    // hands MIDI on once a cycle, 1.3 ms): from the note-on sent to its sound heard, from
    // silence and while another key is held.
    void MidiKeyToSound(triadora::TForm1& form, MonitorRecorder& recorder) {
        triadora::test::JackServer jack(64);
        if (!jack.Start()) {
            Row("Triadora MIDI key to sound", "jackd did not start: " + jack.Log(), "<= 10 ms median");
            return;
        }
        jack.Export();
        triadora::RtMidiInput input;
        form.SetMidiInput(&input);
        triadora::test::JackKeyboard keyboard("bench-keyboard");
        const auto found = Clock::now() + 5s;
        while (input.Sources().isEmpty() && Clock::now() < found) Wait(50ms);
        for (const bool held : {false, true}) {
            std::vector<double> latencies;
            Wait(2s);
            for (int i = 0; i < options_.presses; ++i) {
                if (held) {
                    keyboard.Send({0x90, 48, 90});
                    Wait(300ms);
                }
                const auto pressed = Clock::now();
                keyboard.Send({0x90, 64, 90});
                Wait(300ms);
                recorder.WaitUntilRecorded(Clock::now());
                const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
                const auto from = recorder.FrameAt(pressed - 20ms);
                if (const auto onset = held ? servers::FirstAttack(left, from)
                                            : servers::FirstSound(left, from, 0.01F))
                    latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
                keyboard.Send({0x80, 64, 0});
                if (held) keyboard.Send({0x80, 48, 0});
                Wait(1500ms);
            }
            Row(held ? "Triadora MIDI key to sound, another key held" : "Triadora MIDI key to sound, from silence",
                LatencyFigure(latencies, options_.presses), "<= 10 ms median");
        }
        form.SetMidiInput(nullptr);
    }

    // gtick under a private Xvfb, driven with xdotool at the window's fixed place.
    void Gtick() {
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
        const auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            servers::ChildProcess tool;
            tool.Start(args, env, server_.Folder() + "/xdotool.log");
            tool.Wait(5s);
        };
        servers::ChildProcess gtick;
        if (!gtick.Start({"gtick"}, env, server_.Folder() + "/gtick.log")) {
            std::fprintf(stderr, "gtick did not start\n");
            std::exit(2);
        }
        Wait(2s);
        const auto speed = [&](int bpm) {
            xdotool({"mousemove", "368", "109", "click", "--repeat", "3", "1", "type",
                     std::to_string(bpm)});
            xdotool({"key", "Tab"});
        };
        const auto startStop = [&] { xdotool({"mousemove", "212", "254", "click", "1"}); };

        for (const Tempo& tempo : kTempos) {
            speed(tempo.bpm);
            Wait(300ms);
            MonitorRecorder& recorder = Record();
            servers::BusyLoad load;
            // Only while beats are counted: its probes would count in the CPU figures.
            steal_ = std::make_unique<servers::StealWatch>();
            const std::size_t missedBefore = server_.MissedCycles();
            const auto on = Clock::now();
            startStop();
            Wait(std::chrono::seconds(options_.seconds));
            if (tempo.bpm == 208 && !options_.grab.empty()) {
                servers::ChildProcess grab;
                grab.Start({options_.grab, options_.grab.substr(0, options_.grab.rfind('/')) +
                                               "/gtick-" + label + ".png"},
                           env, server_.Folder() + "/grab.log");
                grab.Wait(10s);
            }
            startStop();
            const auto off = Clock::now();
            recorder.WaitUntilRecorded(off);
            const auto left = recorder.Samples(0, recorder.FrameAt(off));
            auto onsets = LoudOnsets(left, recorder.FrameAt(on));
            if (!onsets.empty()) onsets.erase(onsets.begin());  // its first interval: from the second beat
            const double nominal = 60.0 * MonitorRecorder::Rate / tempo.bpm;
            std::vector<std::uint64_t> late;
            std::int64_t worst = 0;
            for (std::size_t i = 1; i < onsets.size(); ++i) {
                const auto interval = static_cast<double>(onsets[i] - onsets[i - 1]);
                if (interval > std::ceil(nominal)) late.push_back(onsets[i]);
                const auto off_ = static_cast<std::int64_t>(std::llround(interval - nominal));
                if (std::llabs(off_) > std::llabs(worst)) worst = off_;
            }
            Row(Format("gtick late beats, %d BPM, %d s under load", tempo.bpm, options_.seconds),
                Format("%zu of %zu (worst %+lld frames)%s%s", late.size(),
                       onsets.empty() ? std::size_t{0} : onsets.size() - 1,
                       static_cast<long long>(worst), Stopped(recorder, late, nominal).c_str(),
                       Missed(missedBefore).c_str()),
                "(comparison)");
            steal_.reset();
            Wait(500ms);
        }

        MonitorRecorder& recorder = Record();
        speed(120);
        Wait(300ms);
        std::vector<double> latencies;
        for (int i = 0; i < options_.presses; ++i) {
            const auto pressed = Clock::now();
            startStop();
            Wait(500ms);
            recorder.WaitUntilRecorded(Clock::now());
            const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
            if (const auto onset = servers::FirstSound(left, recorder.FrameAt(pressed - 20ms), 0.01F))
                latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
            startStop();
            Wait(500ms);
        }
        Row("gtick click to sound (xdotool)", LatencyFigure(latencies, options_.presses), "(comparison)");

        Wait(4s);
        Row("gtick CPU playing / stopped",
            CpuFigure(recorder, [&] { return ProcessCpu(gtick.Pid()); }, startStop, LoudOnsets),
            "(comparison)");
        gtick.Stop();
        xvfb.Stop();
    }

    // Any player run as a command under load, judged like the metronome: checks the
    // recording and analysis against a player known to keep time.
    void External() {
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
        const auto onsets = servers::FindOnsets(left, recorder.FrameAt(on));
        const auto timing = servers::CheckIntervals(onsets, options_.period);
        Row(Format("%s late beats under load", options_.command.front().c_str()),
            Format("%zu of %zu (worst %+lld frames)", timing.late, timing.intervals,
                   static_cast<long long>(timing.worst)),
            "0");
        std::fputs(timing.faults.c_str(), stderr);
    }

  private:
    // How many of the late beats came while a CPU of this machine stood still for 20 ms or more
    // (the host took it). A player rides that out on PulseAudio with a long enough queue; on
    // PipeWire every client process must answer every cycle, and the server's own clients
    // (pipewire-pulse) stand still with the rest.
    // A beat is late for whatever happened since the beat before it, so that whole interval
    // counts, and a little after the onset for the time its frame is placed by.
    std::string Stopped(const MonitorRecorder& recorder, const std::vector<std::uint64_t>& late,
                        double interval) const {
        if (late.empty() || !steal_) return "";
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
    std::string Missed(std::size_t before) const {
        if (server_.Kind() != servers::ServerKind::PipeWire) return "";
        return Format("; the server missed %zu cycles", server_.MissedCycles() - before);
    }

    // CPU over 30 s of playing and 20 s stopped (from 5 s after the stop), with the beats
    // heard in each span, which shows that the toggle did what it should.
    std::string CpuFigure(MonitorRecorder& recorder,
                          const std::function<std::chrono::nanoseconds()>& cpuNow,
                          const std::function<void()>& toggle,
                          const std::function<std::vector<std::uint64_t>(
                              const std::vector<float>&, std::uint64_t)>& onsets) {
        const auto measure = [&](std::chrono::seconds span, std::size_t& beats) {
            const auto start = Clock::now();
            const auto cpu = cpuNow();
            Wait(span);
            const auto end = Clock::now();
            const double percent = Percent(cpuNow() - cpu, end - start);
            recorder.WaitUntilRecorded(end);
            beats = onsets(recorder.Samples(0, recorder.FrameAt(end)), recorder.FrameAt(start)).size();
            return percent;
        };
        std::size_t heardPlaying = 0;
        std::size_t heardStopped = 0;
        toggle();
        Wait(2s);
        const double playing = measure(30s, heardPlaying);
        toggle();
        Wait(5s);
        const double stopped = measure(20s, heardStopped);
        return Format("%.2f %% / %.2f %% of a core (beats heard: %zu / %zu)", playing, stopped,
                      heardPlaying, heardStopped);
    }

    Options options_;
    std::unique_ptr<servers::StealWatch> steal_;
    SoundServer server_;
    std::unique_ptr<MonitorRecorder> recorder_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--server") {
            options.server = next() == "pipewire" ? servers::ServerKind::PipeWire
                                                  : servers::ServerKind::PulseAudio;
        } else if (arg == "--driver") {
            options.driver = next();
        } else if (arg == "--seconds") {
            options.seconds = std::stoi(next());
        } else if (arg == "--presses") {
            options.presses = std::stoi(next());
        } else if (arg == "--grab") {
            options.grab = next();
        } else if (arg == "--period") {
            options.period = std::stoull(next());
        } else if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            break;
        } else {
            options.program = arg;
        }
    }
    if (options.program != "metronome" && options.program != "triadora" &&
        options.program != "gtick" && !(options.program == "external" && !options.command.empty())) {
        std::fprintf(stderr,
                     "usage: %s metronome|triadora|gtick --server pulseaudio|pipewire "
                     "[--driver pulseaudio|pipewire] [--seconds N] [--presses N]\n"
                     "       %s external --server ... --period FRAMES -- COMMAND...\n",
                     argv[0],
                     argv[0]);
        return 2;
    }
    label = options.server == servers::ServerKind::PipeWire ? "PipeWire" : "PulseAudio";
    if (options.driver == "pipewire") label += " (SDL pipewire)";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Bench bench(options);
    if (options.program == "metronome") bench.Metronome();
    if (options.program == "triadora") bench.Triadora();
    if (options.program == "gtick") bench.Gtick();
    if (options.program == "external") bench.External();
    return 0;
}
