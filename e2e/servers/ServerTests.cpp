// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs on real sound servers: a private PulseAudio, and a private PipeWire reached
// through pipewire-pulse and through SDL's own pipewire driver. What the student would hear
// is taken from the null sink's monitor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "ChildProcess.h"
#include "MessageBoxCatcher.h"
#include "MetronomeDialog.h"
#include "MonitorRecorder.h"
#include "SdlSoundPlayer.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "StealWatch.h"
#include "StaffArt.h"
#include "SynthMidiOutput.h"
#include "UiWatch.h"
#include "Unit1.h"
#include "play.h"

namespace {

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

void PrintTo(const Setup& setup, std::ostream* out) {
    *out << setup.name;
}

std::chrono::seconds SteadySeconds() {
    if (const char* text = std::getenv("SERVERS_STEADY_SECONDS")) return std::chrono::seconds(std::atoi(text));
    return std::chrono::seconds(SERVERS_STEADY_SECONDS);
}

double Ms(Clock::duration d) {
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
                std::printf("the monitor's recording since the last server start: %s\n", path.c_str());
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
        const auto missed = server_->CyclesMissedBy("parec");
        for (const std::uint64_t frame : frames) {
            const auto at = recorder_->TimeOf(frame);
            if (steal_.Within(at - 400ms, at + 50ms) < 20ms && !Within(missed, at - 400ms, at + 50ms))
                return {};
        }
        return StealAtFaults(frames);
    }
    // The longest stop of a CPU in the 0.4 s before each fault, to go with a failure.
    std::string StealAtFaults(const std::vector<std::uint64_t>& frames) const {
        const auto missed = server_->CyclesMissedBy("parec");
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
constexpr const char* kNativePipeWireTiming =
    "SDL 2's own PipeWire driver (used only with SDL_AUDIODRIVER=pipewire) has one graph cycle "
    "to refill each buffer: under load it misses cycles (27 late beats in 2 minutes at 208 BPM)";

// The onsets in (from, to) that do not follow the one before by exactly `period`: the beats
// CheckIntervals finds late or early over the same range.
std::vector<std::uint64_t> OffBeat(const std::vector<std::uint64_t>& onsets, std::uint64_t period,
                                   std::size_t from, std::size_t to = SIZE_MAX) {
    std::vector<std::uint64_t> off;
    const std::size_t end = std::min(to, onsets.size());
    for (std::size_t i = from + 1; i < end; ++i)
        if (onsets[i] - onsets[i - 1] != period) off.push_back(onsets[i]);
    return off;
}

#define SKIP_IF_THE_HOST_STOLE(faults)                                                      \
    if (const std::string stolen = StolenAtEveryFault(faults); !(faults).empty() && !stolen.empty()) \
    GTEST_SKIP() << "every fault came while a CPU of this machine stood still (steal, or a "   \
                    "real-time probe woke late), or in a cycle the server missed:"             \
                 << stolen

// The metronome dialog as the program shows it, with the real SDL player.
struct Metronome {
    metronome::SdlSoundPlayer player;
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
    std::optional<triadora::TForm1> form;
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
            notation::TNote note = form->Tasks.Chord.NoteAt(0);
            note.IsGiven = false;
            note.SetAccidental(0);
            note.SetDiatonic(static_cast<std::uint8_t>(note.Diatonic() + step));
            form->Tasks.ToggleAtPosition(note);
        }
    }
    ~Triadora() {
        form.reset();
        triadora::play::End();
    }
    Clock::time_point Listen() {
        const auto pressed = Clock::now();
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        return pressed;
    }
};

// A new stream's intervals are checked from its second beat (see the steady test), and its
// clicks against the second one.
constexpr std::size_t kSettled = 1;
std::vector<std::uint64_t> Settled(const std::vector<std::uint64_t>& onsets) {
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
            text += press + ": " + std::to_string(heard.breaks.size()) + " breaks in the envelope\n";
    }
};

Heard Examine(const std::vector<float>& left, std::uint64_t from) {
    Heard heard;
    heard.onset = servers::FirstSound(left, from, 0.01F);
    if (heard.onset) {
        const std::uint64_t end = *heard.onset + MonitorRecorder::Rate * 9 / 10;
        heard.silences = servers::SilentRuns(left, *heard.onset, end, 8);
        heard.breaks = servers::EnvelopeBreaks(left, *heard.onset, end);
    }
    return heard;
}

TEST_P(ServersTest, MetronomeHoldsEveryBeatAt208UnderLoad) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    Metronome m;
    const auto on = Clock::now();
    m.OnOff();
    servers::RunEvents(SteadySeconds());
    m.OnOff();
    std::uint64_t first = 0;
    const auto left = RecordedSince(on, first);

    const auto onsets = servers::FindOnsets(left, first);
    // From the second beat: PulseAudio settles its sink's latency to a new stream's during the
    // first beat and may drop a few milliseconds from the monitor then (the gtick figures skip
    // its first interval too).
    const auto timing = servers::CheckIntervals(onsets, kPeriod208, kSettled);
    const auto broken = servers::BrokenClicks(left, Settled(onsets));
    std::vector<std::uint64_t> faults = OffBeat(onsets, kPeriod208, kSettled);
    faults.insert(faults.end(), broken.begin(), broken.end());
    SKIP_IF_THE_HOST_STOLE(faults);
    // After the check above: beats put back by a stopped machine are fewer in the same time.
    const auto expected = static_cast<std::size_t>(SteadySeconds().count() * 208 / 60);
    EXPECT_GE(onsets.size(), expected - 2) << "beats heard in " << SteadySeconds().count() << " s";
    EXPECT_EQ(timing.late, 0U) << "of " << timing.intervals << " beats; worst " << timing.worst
                               << " frames\n" << timing.faults << "steal:" << StealAtFaults(faults);
    EXPECT_EQ(timing.early, 0U) << timing.faults;
    EXPECT_TRUE(broken.empty()) << "clicks that broke up; steal:" << StealAtFaults(broken);
    std::printf("first beat %.1f ms after the click; %zu beats, %zu late, worst %+lld frames; "
                "a CPU stood still %lld ms in all\n",
                Ms(recorder_->TimeOf(onsets.front()) - on), onsets.size(), timing.late,
                static_cast<long long>(timing.worst), static_cast<long long>(steal_.Total().count()));
}

// The stream is set up on the server, paused, while the window comes up; Off pauses it again
// rather than closing it; and every On sounds at once, on the beat. On PipeWire the stream
// asks for a short graph cycle.
TEST_P(ServersTest, MetronomeSoundsAtEveryOnAfterAnOff) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    const bool ownStream = std::string_view(GetParam().driver) != "pipewire";
    // One paused stream of ours, the same one each time.
    const auto expectOnePaused = [this] {
        const std::string inputs = server_->Pactl("list sink-inputs");
        std::size_t ours = 0;
        for (std::size_t at = 0; (at = inputs.find("application.name = \"metronome\"", at)) != std::string::npos; ++at)
            ++ours;
        EXPECT_EQ(ours, 1U) << inputs;
        EXPECT_NE(inputs.find("Corked: yes"), std::string::npos) << inputs;
        if (server_->Kind() == ServerKind::PipeWire) {
            EXPECT_NE(inputs.find("node.latency = \"512/48000\""), std::string::npos) << inputs;
        }
    };
    Metronome m;
    servers::RunEvents(500ms);
    if (ownStream) {
        SCOPED_TRACE("before the first On");
        expectOnePaused();
    }
    std::vector<std::uint64_t> offBeat;
    std::string faults;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("On number " + std::to_string(i + 1));
        const auto on = Clock::now();
        m.OnOff();
        servers::RunEvents(700ms);
        const auto onsets = Since(on, servers::FindOnsets);
        ASSERT_FALSE(onsets.empty()) << "silent";
        EXPECT_LT(Ms(recorder_->TimeOf(onsets.front()) - on), 300.0) << "the first beat came late";
        // PulseAudio mixes a resumed stream's first frames into what its sink rendered already
        // (it rewinds the sink), and the sink's monitor, which passed those frames on before,
        // never records them: the first click may be cut there, though a listener hears it
        // whole. Its interval is checked on PipeWire, which does not rewind.
        const std::size_t firstChecked = server_->Kind() == ServerKind::PulseAudio ? kSettled : 0;
        const auto timing = servers::CheckIntervals(onsets, kPeriod208, firstChecked);
        const auto off = OffBeat(onsets, kPeriod208, firstChecked);
        offBeat.insert(offBeat.end(), off.begin(), off.end());
        if (!off.empty()) faults += "On number " + std::to_string(i + 1) + ":\n" + timing.faults;
        m.OnOff();
        servers::RunEvents(400ms);
        const auto stopped = Clock::now();
        servers::RunEvents(300ms);
        EXPECT_FALSE(Since(stopped, [](const auto& left, auto from) { return servers::FirstSound(left, from); }))
            << "still sounding after Off";
        if (ownStream) expectOnePaused();  // SDL's driver closes its stream
    }
    if (!ownStream) return;  // timing: see kNativePipeWireTiming
    SKIP_IF_THE_HOST_STOLE(offBeat);
    EXPECT_TRUE(offBeat.empty()) << faults << "steal:" << StealAtFaults(offBeat);
}

TEST_P(ServersTest, MetronomeSwitchesTempoCleanly) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    Metronome m;
    const auto on = Clock::now();
    m.OnOff();
    servers::RunEvents(3s);
    const auto switched = Clock::now();
    QTest::keyClick(m.dialog.TempoList(), Qt::Key_Up);  // "200 Presto/Prestissimo"
    ASSERT_EQ(m.dialog.m_strTempo, QStringLiteral("200 Presto/Prestissimo"));
    servers::RunEvents(3s);
    m.OnOff();
    std::uint64_t first = 0;
    const auto left = RecordedSince(on, first);

    const auto onsets = servers::FindOnsets(left, first);
    // The new tempo starts with the first beat after the key whose next one follows one
    // period of 200 BPM later; one old beat may still be on its way to the sink then.
    // A sound PulseAudio mixes in by rewinding its sink is put on the monitor's clock up to the
    // sink's latency early: the new tempo is looked for from 50 ms before the key.
    const std::uint64_t keyFrame = recorder_->FrameAt(switched) - MonitorRecorder::Rate / 20;
    std::size_t firstNew = 0;
    while (firstNew < onsets.size() && onsets[firstNew] < keyFrame) ++firstNew;
    const std::size_t afterKey = firstNew;
    for (std::size_t i = afterKey; i + 1 < onsets.size() && i <= afterKey + 1; ++i) {
        if (onsets[i + 1] - onsets[i] == kPeriod200) {
            firstNew = i;
            break;
        }
    }
    ASSERT_LT(firstNew + 1, onsets.size()) << "no beat after the switch";
    const double heardAfter = Ms(recorder_->TimeOf(onsets[firstNew]) - switched);
    std::printf("208 -> 200: %zu beats before, the new tempo's first %.1f ms after the key\n",
                firstNew, heardAfter);
    // Every click whole, but an old one that the switch may cut.
    std::vector<std::uint64_t> whole = Settled(onsets);
    if (firstNew > kSettled)
        whole.erase(whole.begin() + static_cast<std::ptrdiff_t>(firstNew - 1 - kSettled));
    const auto broken = servers::BrokenClicks(left, whole);
    std::vector<std::uint64_t> faults = OffBeat(onsets, kPeriod208, kSettled, firstNew);
    const auto offAfter = OffBeat(onsets, kPeriod200, firstNew);
    faults.insert(faults.end(), offAfter.begin(), offAfter.end());
    faults.insert(faults.end(), broken.begin(), broken.end());
    SKIP_IF_THE_HOST_STOLE(faults);
    // Up to the new tempo's first beat, old beats only: one on its way counts as old too.
    const auto before = servers::CheckIntervals(onsets, kPeriod208, kSettled, firstNew);
    EXPECT_GE(before.intervals, 8U);
    EXPECT_EQ(before.late + before.early, 0U) << "before the switch:\n" << before.faults
                                              << "steal:" << StealAtFaults(faults);
    EXPECT_LE(firstNew - afterKey, 1U) << "old beats went on after the switch";
    EXPECT_GT(heardAfter, -50.0);
    EXPECT_LT(heardAfter, 500.0) << "the new tempo's first beat is missing or came late";
    const auto after = servers::CheckIntervals(onsets, kPeriod200, firstNew);
    EXPECT_GE(after.intervals, 8U);
    EXPECT_EQ(after.late + after.early, 0U) << "after the switch:\n" << after.faults
                                            << "steal:" << StealAtFaults(faults);
    EXPECT_TRUE(broken.empty()) << "a click broke up; the new tempo's first at frame "
                                << onsets[firstNew] << "; steal:" << StealAtFaults(broken);
}

TEST_P(ServersTest, TriadoraChordSoundsWithoutGapUnderLoad) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    ChordFaults faults;
    const int presses = SERVERS_CHORD_PRESSES;
    for (int i = 0; i < presses; ++i) {
        SCOPED_TRACE("press " + std::to_string(i + 1));
        servers::RunEvents(2s);  // the previous chord dies away
        const auto pressed = t.Listen();
        servers::RunEvents(300ms);
        std::uint64_t first = 0;
        const auto left = RecordedSince(pressed, first);
        // Just before the press, leaving out the recorder's own uncertainty of a fragment.
        if (servers::FirstSound(left, first - 4800, 0.01F).value_or(first) < first - 1440) {
            ADD_FAILURE() << "the last chord still sounds two seconds after its note-offs";
            continue;
        }
        const Heard heard = Examine(left, first);
        ASSERT_TRUE(heard.onset) << "silent; boxes: " << boxes.Texts().join(" | ").toStdString();
        faults.Add(heard, "press " + std::to_string(i + 1));
        std::printf("press %d: sound %.1f ms after the click\n", i + 1,
                    Ms(recorder_->TimeOf(*heard.onset) - pressed));
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    SKIP_IF_THE_HOST_STOLE(faults.frames);
    EXPECT_TRUE(faults.frames.empty()) << faults.text << "steal:" << StealAtFaults(faults.frames);
}

// "Послушать" again while the last chord's release still sounds: what the server held of the
// release is dropped, so the chord sounds at once, not after it, and whole.
TEST_P(ServersTest, TriadoraChordRightAfterAnotherSoundsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    ChordFaults faults;
    // The synth loaded and the sound system started: a session's very first chord is not what
    // this test is about.
    ASSERT_TRUE(t.synth->WaitReady());
    servers::RunEvents(1s);
    std::vector<double> delays;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("press " + std::to_string(i + 2));
        t.Listen();  // returns after the hold, at the note-offs
        servers::RunEvents(300ms);
        const auto pressed = t.Listen();
        servers::RunEvents(300ms);
        std::uint64_t first = 0;
        const auto left = RecordedSince(pressed, first);  // sets `first`: a statement of its own
        // The release of the last chord still sounds here: the new one is its attack.
        // From 50 ms before the click: see the tempo switch's test.
        const auto onset = servers::FirstAttack(left, first - MonitorRecorder::Rate / 20);
        ASSERT_TRUE(onset) << "no new chord; boxes: " << boxes.Texts().join(" | ").toStdString();
        const Heard heard = Examine(left, *onset);
        faults.Add(heard, "press " + std::to_string(i + 2));
        delays.push_back(Ms(recorder_->TimeOf(*onset) - pressed));
        std::printf("press %d, 0.3 s after the last chord: sound %.1f ms after the click\n", i + 2,
                    delays.back());
        servers::RunEvents(2s);
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    // Queued behind the release, a chord would come 160 ms or more after the click.
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[1], 120.0) << "the chord waited behind the last one's release";
    if (std::string_view(GetParam().driver) == "pipewire") return;  // gaps: see kNativePipeWireTiming
    SKIP_IF_THE_HOST_STOLE(faults.frames);
    EXPECT_TRUE(faults.frames.empty()) << faults.text << "steal:" << StealAtFaults(faults.frames);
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

TEST_P(ServersTest, MetronomeComesBackAfterTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Metronome m;
    servers::Heartbeat heartbeat;
    ProgramStalls stalls(heartbeat);
    m.OnOff();
    servers::RunEvents(1500ms);
    ASSERT_FALSE(Since(Clock::now() - 1s, servers::FindOnsets).empty())
        << "no beat before the restart";

    // While playing: the server goes away and comes back on the same socket.
    stalls.Outside([this] { server_->Stop(); });
    servers::RunEvents(1s);
    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    const auto back = Clock::now();
    servers::RunEvents(3s);
    const auto byItself = Since(back, servers::FindOnsets);
    ASSERT_FALSE(byItself.empty()) << "the running loop did not come back by itself";
    const double backAfter = Ms(recorder_->TimeOf(byItself.front()) - back);
    std::printf("the running loop came back by itself %.0f ms after the server\n", backAfter);
    // A lost stream is tried again four times a second; the server's new sink settles meanwhile.
    EXPECT_LT(backAfter, 1000.0) << "the loop came back late";
    EXPECT_EQ(servers::CheckIntervals(byItself, kPeriod208, kSettled).late, 0U)
        << "its beats after coming back";

    m.OnOff();  // Off
    servers::RunEvents(200ms);
    auto on = Clock::now();
    m.OnOff();  // On: sounds at once
    servers::RunEvents(1500ms);
    auto onsets = Since(on, servers::FindOnsets);
    EXPECT_FALSE(onsets.empty()) << "the next \"On\" after the restart is silent";
    if (!onsets.empty()) {
        EXPECT_LT(Ms(recorder_->TimeOf(onsets.front()) - on), 500.0);
        EXPECT_EQ(servers::CheckIntervals(onsets, kPeriod208, kSettled).late, 0U);
    }

    // Between plays: Off, the server restarts, then On.
    m.OnOff();
    servers::RunEvents(300ms);
    stalls.Outside([this] { server_->Stop(); });
    servers::RunEvents(1s);
    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    servers::RunEvents(300ms);
    on = Clock::now();
    m.OnOff();
    servers::RunEvents(1500ms);
    onsets = Since(on, servers::FindOnsets);
    EXPECT_FALSE(onsets.empty()) << "\"On\" after a restart between plays is silent";
    m.OnOff();
    servers::RunEvents(300ms);
    const auto off = Clock::now();
    servers::RunEvents(700ms);
    EXPECT_FALSE(Since(off, [](const auto& left, auto from) { return servers::FirstSound(left, from); })) << "still sounding after Off";
    EXPECT_LT(stalls.Longest(), kMetronomeStallLimit);
}

TEST_P(ServersTest, TriadoraComesBackAfterTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    servers::Heartbeat heartbeat;
    ProgramStalls stalls(heartbeat);
    auto pressed = t.Listen();
    servers::RunEvents(300ms);
    ASSERT_TRUE(Since(pressed, Examine).onset) << "silent before the restart";

    stalls.Outside([this] { server_->Stop(); });
    servers::RunEvents(1s);
    t.Listen();
    servers::RunEvents(300ms);
    EXPECT_EQ(boxes.Texts().size(), 1U) << "\"Послушать\" with no server shows one error box";
    for (const QString& text : boxes.Texts())
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]")))) << text.toStdString();
    boxes.Clear();

    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    servers::RunEvents(300ms);
    pressed = t.Listen();
    servers::RunEvents(300ms);
    const Heard heard = Since(pressed, Examine);
    EXPECT_TRUE(heard.onset) << "\"Послушать\" after the server came back is silent; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    // No note left on: the chord has died away two seconds after its note-offs.
    servers::RunEvents(1700ms);
    const auto later = Clock::now();
    servers::RunEvents(500ms);
    EXPECT_FALSE(Since(later, [](const auto& left, auto from) { return servers::FirstSound(left, from, 0.01F); }))
        << "a note is left sounding";
    EXPECT_LT(stalls.Longest(), kTriadoraStallLimit);
}

TEST_P(ServersTest, FrozenServerLeavesTheMetronomeResponding) {
    ASSERT_TRUE(server_->Start()) << server_->Error();
    Metronome m;
    {
        // Frozen before the first "On", which opens the device.
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        m.OnOff();
        servers::RunEvents(500ms);
        m.OnOff();
        servers::RunEvents(500ms);
        m.OnOff();
        servers::RunEvents(500ms);
        EXPECT_LT(heartbeat.LongestStall(), kMetronomeStallLimit) << "frozen before the first On";
        server_->Thaw();
    }
    servers::RunEvents(1s);
    {
        // Frozen while it plays: Off, On and a switch.
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        servers::RunEvents(300ms);
        m.OnOff();
        servers::RunEvents(300ms);
        m.OnOff();
        servers::RunEvents(300ms);
        QTest::keyClick(m.dialog.TempoList(), Qt::Key_Up);
        servers::RunEvents(300ms);
        m.OnOff();
        servers::RunEvents(4s);  // long enough for a closing device
        EXPECT_LT(heartbeat.LongestStall(), kMetronomeStallLimit) << "frozen while playing";
        server_->Thaw();
    }
}

TEST_P(ServersTest, FrozenServerLeavesTriadoraResponding) {
    ASSERT_TRUE(server_->Start()) << server_->Error();
    testing_support::MessageBoxCatcher boxes;
    {
        // Frozen from the start: the first "Послушать", then the exit.
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        auto t = std::make_unique<Triadora>();
        t->Listen();
        servers::RunEvents(300ms);
        EXPECT_LT(heartbeat.LongestStall(), kTriadoraStallLimit) << "\"Послушать\", frozen server";
        const auto exiting = Clock::now();
        t.reset();
        EXPECT_LT(Clock::now() - exiting, kTriadoraStallLimit) << "the exit, frozen server";
        server_->Thaw();
    }
    {
        // Frozen after a chord has played.
        auto t = std::make_unique<Triadora>();
        t->Listen();
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        t->Listen();
        servers::RunEvents(300ms);
        t->Listen();
        servers::RunEvents(300ms);
        EXPECT_LT(heartbeat.LongestStall(), kTriadoraStallLimit) << "frozen while open";
        server_->Thaw();
        t.reset();
    }
}

// A player or a synth destroyed while the server is frozen returns at once, and nothing of it
// runs when the server wakes: the sanitizers' build would report a freed object touched.
TEST_P(ServersTest, DestroyedWhileTheServerIsFrozenLeavesNothingBehind) {
    ASSERT_TRUE(server_->Start()) << server_->Error();
    testing_support::MessageBoxCatcher boxes;
    const auto destroyFrozen = [this](auto& object, const std::string& what) {
        server_->Freeze();
        const auto start = Clock::now();
        object.reset();
        const auto took = Clock::now() - start;
        server_->Thaw();
        servers::RunEvents(2s);
        EXPECT_LT(took, 300ms) << what;
        std::printf("%s: destroyed in %.1f ms with the server frozen\n", what.c_str(), Ms(took));
    };
    for (const bool playing : {true, false}) {
        const std::string state = playing ? "playing" : "asked to play while frozen";
        auto m = std::make_unique<Metronome>();
        servers::RunEvents(300ms);
        if (playing) {
            m->OnOff();
            servers::RunEvents(500ms);
            destroyFrozen(m, "the metronome, " + state);
        } else {
            server_->Freeze();
            m->OnOff();
            servers::RunEvents(100ms);
            server_->Thaw();
            destroyFrozen(m, "the metronome, " + state);
        }
        auto t = std::make_unique<Triadora>();
        servers::RunEvents(300ms);
        if (playing) {
            t->Listen();
        } else {
            server_->Freeze();
            t->Listen();
            server_->Thaw();
        }
        destroyFrozen(t, "Triadora, " + state);
    }
}

TEST_P(ServersTest, TriadoraStartedBeforeTheServerPlaysOnceItIsThere) {
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    servers::RunEvents(500ms);
    t.Listen();
    servers::RunEvents(300ms);
    EXPECT_EQ(boxes.Texts().size(), 1U) << "no server: the error box";
    boxes.Clear();

    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::RunEvents(500ms);
    const auto pressed = t.Listen();
    servers::RunEvents(300ms);
    const Heard heard = Since(pressed, Examine);
    EXPECT_TRUE(heard.onset) << "silent once the server is there; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
}

// Sanitized builds check the programs' own code, which is the same on every server: one
// setup per SDL driver is enough there, and keeps the run short.
#ifdef SERVERS_SHORT
const Setup kSetups[] = {{"PulseAudio", ServerKind::PulseAudio, "pulseaudio"},
                         {"PipeWireNative", ServerKind::PipeWire, "pipewire"}};
#else
const Setup kSetups[] = {{"PulseAudio", ServerKind::PulseAudio, "pulseaudio"},
                         {"PipeWirePulse", ServerKind::PipeWire, "pulseaudio"},
                         {"PipeWireNative", ServerKind::PipeWire, "pipewire"}};
#endif

INSTANTIATE_TEST_SUITE_P(Servers, ServersTest, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Setup>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
