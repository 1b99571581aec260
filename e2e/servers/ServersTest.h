// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the programs' tests on real sound servers (ServerTests.cpp has the setups):
// a private server per test, its monitor recorded, the host's stolen time watched, and both
// programs as their main() builds them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "ChildProcess.h"
#include "MetronomeDialog.h"
#include "MonitorRecorder.h"
#include "DeviceSoundPlayer.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "StaffArt.h"
#include "StealWatch.h"
#include "SynthMidiOutput.h"
#include "UiWatch.h"
#include "ChordTrainerWindow.h"
#include "play.h"

namespace servers_test {

using namespace std::chrono_literals;
using servers::MonitorRecorder;
using servers::ServerKind;
using servers::SoundServer;
using Clock = std::chrono::steady_clock;

// The beat files' lengths in 8 kHz samples, times six frames at 48 kHz.
constexpr std::uint64_t kPeriod208 = 2308 * servers::kFramesPerBeatSample;
constexpr std::uint64_t kPeriod200 = 2402 * servers::kFramesPerBeatSample;
constexpr int k208 = 38;  // "208 Prestissimo" in the tempo list

// A gross freeze, never a timing target: the UI thread may hold "Послушать" for 1000 ms.
constexpr auto kMetronomeStallLimit = 1000ms;
constexpr auto kTriadoraStallLimit = 2000ms;

struct Setup {
    const char* name;
    ServerKind kind;
    const char* driver;  // SDL_AUDIODRIVER
};

inline void PrintTo(const Setup& setup, std::ostream* out) {
    *out << setup.name;
}

inline std::chrono::seconds SteadySeconds() {
    if (const char* text = std::getenv("SERVERS_STEADY_SECONDS"))
        return std::chrono::seconds(std::atoi(text));
    return std::chrono::seconds(SERVERS_STEADY_SECONDS);
}

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class ServersTest : public ::testing::TestWithParam<Setup> {
  protected:
    void SetUp() override {
        server_ = std::make_unique<SoundServer>(GetParam().kind);
        server_->ExportToThisProcess(GetParam().driver);
    }

    void TearDown() override {
        server_->Thaw();
        // What the sink played, for a look at a failure: raw float, 48 kHz, left channel.
        if (HasFailure() && recorder_) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            const std::string path = std::string(SERVERS_RECORDING_DIR) + "/" + name + ".f32";
            const auto left = recorder_->Samples();
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(left.data(), sizeof(float), left.size(), file);
                std::fclose(file);
                std::printf("the monitor's recording since the last server start: %s\n",
                            path.c_str());
            }
            // With it, what the server said of its cycles (PipeWire logs each one it missed).
            const std::string logPath = std::string(SERVERS_RECORDING_DIR) + "/" + name + ".log";
            if (FILE* file = std::fopen(logPath.c_str(), "w")) {
                const std::string logs = server_->Logs();
                std::fwrite(logs.data(), 1, logs.size(), file);
                std::fclose(file);
                std::printf("the server's log: %s\n", logPath.c_str());
            }
        }
        recorder_.reset();
        server_.reset();
    }

    // Starts the server (again) and records its monitor from now on.
    void StartServerAndRecord() {
        ASSERT_TRUE(server_->Start()) << server_->Error();
        recorder_ = std::make_unique<MonitorRecorder>(*server_);
        ASSERT_TRUE(recorder_->Start()) << recorder_->Error();
    }

    // One analysis of the recording since `since`: analyse(left, frame of `since`). The frame
    // must be taken before it is passed on, hence not in the same call as the recording.
    template <typename Analysis>
    auto Since(Clock::time_point since, Analysis analyse) {
        std::uint64_t first = 0;
        const auto left = RecordedSince(since, first);
        return analyse(left, first);
    }

    // The recording from `since` until now (waiting for it to arrive), and the frame of `since`.
    std::vector<float> RecordedSince(Clock::time_point since, std::uint64_t& first) {
        const auto now = Clock::now();
        EXPECT_TRUE(recorder_->WaitUntilRecorded(now)) << "the recorder stopped";
        first = recorder_->FrameAt(since);
        return recorder_->Samples(0, recorder_->FrameAt(now));
    }

    // When every fault found came with a CPU standing still for 20 ms or more in the 0.4 s
    // before it, or with a cycle PipeWire ran while the recorder's own stream was late (it runs
    // none of our code: the server's pulse process, which carries our stream too, missed the
    // cycle), what failed is the machine or the server, not the program, and the run says so;
    // empty when a fault came without that (or there was none).
    std::string StolenAtEveryFault(const std::vector<std::uint64_t>& frames) const {
        const auto missed = server_->CyclesMissedBy(MonitorRecorder::NodeName);
        for (const std::uint64_t frame : frames) {
            const auto at = recorder_->TimeOf(frame);
            if (steal_.Within(at - 400ms, at + 50ms) < 20ms &&
                !Within(missed, at - 400ms, at + 50ms))
                return {};
        }
        return StealAtFaults(frames);
    }
    // The longest stop of a CPU in the 0.4 s before each fault, to go with a failure.
    std::string StealAtFaults(const std::vector<std::uint64_t>& frames) const {
        const auto missed = server_->CyclesMissedBy(MonitorRecorder::NodeName);
        std::string report;
        for (const std::uint64_t frame : frames) {
            const auto at = recorder_->TimeOf(frame);
            const auto stolen = steal_.Within(at - 400ms, at + 50ms);
            report += "\n  frame " + std::to_string(frame) + ": " + std::to_string(stolen.count()) +
                      " ms a CPU stood still";
            if (Within(missed, at - 400ms, at + 50ms)) report += "; the server missed a cycle";
        }
        if (server_->Kind() == servers::ServerKind::PipeWire)
            report += "\n  PipeWire ran " + std::to_string(server_->MissedCycles()) +
                      " graph cycles with a client too slow";
        return report;
    }

    static bool Within(const std::vector<Clock::time_point>& times, Clock::time_point from,
                       Clock::time_point to) {
        return std::any_of(times.begin(), times.end(),
                           [&](Clock::time_point t) { return t >= from && t <= to; });
    }

    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<MonitorRecorder> recorder_;
    servers::StealWatch steal_;
};

// Why the timing tests leave SDL's own PipeWire driver out.
inline constexpr const char* kNativePipeWireTiming =
    "SDL 2's own PipeWire driver (used only with SDL_AUDIODRIVER=pipewire) has one graph cycle "
    "to refill each buffer: under load it misses cycles (27 late beats in 2 minutes at 208 BPM)";
// The onsets in (from, to) that do not follow the one before by exactly `period`: the beats
// CheckIntervals finds late or early over the same range.
inline std::vector<std::uint64_t> OffBeat(const std::vector<std::uint64_t>& onsets,
                                          std::uint64_t period, std::size_t from,
                                          std::size_t to = SIZE_MAX) {
    std::vector<std::uint64_t> off;
    const std::size_t end = std::min(to, onsets.size());
    for (std::size_t i = from + 1; i < end; ++i)
        if (onsets[i] - onsets[i - 1] != period) off.push_back(onsets[i]);
    return off;
}

#define SKIP_IF_THE_HOST_STOLE(faults)                                                       \
    if (const std::string stolen = StolenAtEveryFault(faults);                               \
        !(faults).empty() && !stolen.empty())                                                \
    GTEST_SKIP() << "every fault came while a CPU of this machine stood still (steal, or a " \
                    "real-time probe woke late), or in a cycle the server missed:"           \
                 << stolen

// The metronome dialog as the program shows it, with the real SDL player.
struct Metronome {
    metronome::DeviceSoundPlayer player;
    metronome::MetronomeDialog dialog{player};

    Metronome() {
        dialog.show();
        dialog.TempoList()->setCurrentIndex(k208);  // while Off: only a stop request
    }
    void OnOff() { QTest::mouseClick(dialog.OnOffButton(), Qt::LeftButton); }
};

// Triadora's window with its synth, as main() builds them, and a three-note chord.
struct Triadora {
    notation::SpriteSet notesForm;
    std::optional<triadora::ChordTrainerWindow> form;
    triadora::SynthMidiOutput* synth = nullptr;

    Triadora() {
        auto output = std::make_unique<triadora::SynthMidiOutput>();
        synth = output.get();
        triadora::play::Start(std::move(output));
        form.emplace(7U);
        notation::SetDrawSettings({&notesForm.Store(true), true});
        form->show();
        QCoreApplication::processEvents();
        // The given note with a third and a fifth above it on the staff.
        for (int step : {2, 4}) {
            notation::TNote note = form->task.Chord.NoteAt(0);
            note.IsGiven = false;
            note.SetAccidental(0);
            note.SetDiatonic(static_cast<std::uint8_t>(note.Diatonic() + step));
            form->task.ToggleAtPosition(note);
        }
    }
    ~Triadora() {
        form.reset();
        triadora::play::End();
    }
    Clock::time_point Listen() {
        const auto pressed = Clock::now();
        QTest::mouseClick(form->listenButton, Qt::LeftButton);
        return pressed;
    }
};

// A new stream's intervals are checked from its second beat (see the steady test), and its
// clicks against the second one.
inline constexpr std::size_t kSettled = 1;
inline std::vector<std::uint64_t> Settled(const std::vector<std::uint64_t>& onsets) {
    if (onsets.size() <= kSettled) return {};
    return {onsets.begin() + kSettled, onsets.end()};
}

// Where the sound of a press began and whether it held together for the next 0.9 s.
struct Heard {
    std::optional<std::uint64_t> onset;
    std::vector<servers::Run> silences;
    std::vector<std::uint64_t> breaks;
};

// The gaps and breaks of several chords, judged together at the end.
struct ChordFaults {
    std::vector<std::uint64_t> frames;
    std::string text;

    void Add(const Heard& heard, const std::string& press) {
        for (const servers::Run& run : heard.silences) frames.push_back(run.start);
        frames.insert(frames.end(), heard.breaks.begin(), heard.breaks.end());
        if (!heard.silences.empty())
            text += press + ": gaps in the chord:\n" + servers::DescribeRuns(heard.silences);
        if (!heard.breaks.empty())
            text +=
                press + ": " + std::to_string(heard.breaks.size()) + " breaks in the envelope\n";
    }
};

inline Heard Examine(const std::vector<float>& left, std::uint64_t from) {
    Heard heard;
    heard.onset = servers::FirstSound(left, from, 0.01F);
    if (heard.onset) {
        const std::uint64_t end = *heard.onset + MonitorRecorder::Rate * 9 / 10;
        heard.silences = servers::SilentRuns(left, *heard.onset, end, 8);
        heard.breaks = servers::EnvelopeBreaks(left, *heard.onset, end);
    }
    return heard;
}

// The longest stall of the program's own: the fixture's server stops and starts block this
// thread too, and are left out.
class ProgramStalls {
  public:
    explicit ProgramStalls(servers::Heartbeat& beat) : beat_(beat) {}
    template <typename Work>
    void Outside(Work work) {
        worst_ = std::max(worst_, beat_.LongestStall());
        work();
        beat_.Reset();
    }
    std::chrono::milliseconds Longest() const { return std::max(worst_, beat_.LongestStall()); }

  private:
    servers::Heartbeat& beat_;
    std::chrono::milliseconds worst_{0};
};
}  // namespace servers_test
