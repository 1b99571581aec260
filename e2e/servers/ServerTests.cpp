// Both programs on real sound servers: a private PulseAudio, and a private PipeWire reached
// through pipewire-pulse and through SDL's own pipewire driver. What the student would hear
// is taken from the null sink's monitor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ChildProcess.h"
#include "MetronomeDialog.h"
#include "MonitorRecorder.h"
#include "SdlSoundPlayer.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "StaffArt.h"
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
        recorder_.reset();
        server_.reset();
    }

    // Starts the server (again) and records its monitor from now on.
    void StartServerAndRecord() {
        ASSERT_TRUE(server_->Start()) << server_->Error();
        recorder_ = std::make_unique<MonitorRecorder>(*server_);
        ASSERT_TRUE(recorder_->Start()) << recorder_->Error();
    }

    // The recording from `since` until now (waiting for it to arrive), and the frame of `since`.
    std::vector<float> RecordedSince(Clock::time_point since, std::uint64_t& first) {
        const auto now = Clock::now();
        EXPECT_TRUE(recorder_->WaitUntilRecorded(now)) << "the recorder stopped";
        first = recorder_->FrameAt(since);
        return recorder_->Samples(0, recorder_->FrameAt(now));
    }

    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<MonitorRecorder> recorder_;
};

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

    Triadora() {
        triadora::play::Start(triadora::MakeDefaultMidiOutput());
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

// Where the sound of a press began and whether it held together for the next 0.9 s.
struct Heard {
    std::optional<std::uint64_t> onset;
    std::vector<servers::Run> silences;
    std::vector<std::uint64_t> breaks;
};

Heard Examine(const std::vector<float>& left, std::uint64_t from) {
    Heard heard;
    heard.onset = servers::FirstSound(left, from);
    if (heard.onset) {
        const std::uint64_t end = *heard.onset + MonitorRecorder::Rate * 9 / 10;
        heard.silences = servers::SilentRuns(left, *heard.onset, end, 8);
        heard.breaks = servers::EnvelopeBreaks(left, *heard.onset, end);
    }
    return heard;
}

TEST_P(ServersTest, MetronomeHoldsEveryBeatAt208UnderLoad) {
    StartServerAndRecord();
    servers::BusyLoad load;
    Metronome m;
    const auto on = Clock::now();
    m.OnOff();
    servers::RunEvents(SteadySeconds());
    m.OnOff();
    std::uint64_t first = 0;
    const auto left = RecordedSince(on, first);

    const auto onsets = servers::FindOnsets(left, first);
    const auto expected = static_cast<std::size_t>(SteadySeconds().count() * 208 / 60);
    ASSERT_GE(onsets.size(), expected - 2) << "beats heard in " << SteadySeconds().count() << " s";
    const auto timing = servers::CheckIntervals(onsets, kPeriod208);
    EXPECT_EQ(timing.late, 0U) << "of " << timing.intervals << " beats; worst " << timing.worst
                               << " frames\n" << timing.faults;
    EXPECT_EQ(timing.early, 0U) << timing.faults;
    EXPECT_TRUE(servers::BrokenClicks(left, onsets).empty()) << "clicks that broke up";
    std::printf("first beat %.1f ms after the click; %zu beats, %zu late, worst %+lld frames\n",
                Ms(recorder_->TimeOf(onsets.front()) - on), onsets.size(), timing.late,
                static_cast<long long>(timing.worst));
}

TEST_P(ServersTest, MetronomeSwitchesTempoCleanly) {
    StartServerAndRecord();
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
    // The old tempo's beats up to the first interval that differs, then the new tempo's.
    std::size_t last208 = 0;
    while (last208 + 1 < onsets.size() && onsets[last208 + 1] - onsets[last208] == kPeriod208)
        ++last208;
    ASSERT_LT(last208 + 1, onsets.size()) << "no beat of the new tempo";
    const std::uint64_t firstNew = onsets[last208 + 1];
    const auto heardAfter = recorder_->TimeOf(firstNew) - switched;
    std::printf("208 -> 200: %zu old beats, the new tempo's first beat %.1f ms after the key\n",
                last208 + 1, Ms(heardAfter));
    EXPECT_GE(last208 + 1, 8U) << "3 s of 208 BPM: a beat before the switch came late";
    EXPECT_GT(recorder_->TimeOf(firstNew), switched - 10ms) << "the old tempo changed by itself";
    EXPECT_LT(heardAfter, 500ms) << "the new tempo's first beat is missing or came late";
    const auto after = servers::CheckIntervals(onsets, kPeriod200, last208 + 1);
    EXPECT_GE(after.intervals, 8U);
    EXPECT_EQ(after.late + after.early, 0U) << after.faults;
    // Every click whole, but the last old one, which the switch may cut.
    std::vector<std::uint64_t> whole(onsets.begin(), onsets.end());
    whole.erase(whole.begin() + static_cast<std::ptrdiff_t>(last208));
    EXPECT_TRUE(servers::BrokenClicks(left, whole).empty())
        << "a click broke up; the new tempo's first at frame " << firstNew;
}

TEST_P(ServersTest, TriadoraChordSoundsWithoutGapUnderLoad) {
    StartServerAndRecord();
    servers::BusyLoad load;
    servers::MessageBoxCatcher boxes;
    Triadora t;
    const int presses = SERVERS_CHORD_PRESSES;
    for (int i = 0; i < presses; ++i) {
        SCOPED_TRACE("press " + std::to_string(i + 1));
        servers::RunEvents(600ms);  // the previous chord dies away
        const auto pressed = t.Listen();
        servers::RunEvents(300ms);
        std::uint64_t first = 0;
        const auto left = RecordedSince(pressed, first);
        const Heard heard = Examine(left, first);
        ASSERT_TRUE(heard.onset) << "silent; boxes: " << boxes.Texts().join(" | ").toStdString();
        EXPECT_TRUE(heard.silences.empty()) << "gaps in the chord:\n"
                                            << servers::DescribeRuns(heard.silences);
        EXPECT_TRUE(heard.breaks.empty()) << heard.breaks.size() << " breaks in the envelope";
        std::printf("press %d: sound %.1f ms after the click\n", i + 1,
                    Ms(recorder_->TimeOf(*heard.onset) - pressed));
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
}

TEST_P(ServersTest, MetronomeComesBackAfterTheServerRestarts) {
    StartServerAndRecord();
    Metronome m;
    servers::Heartbeat heartbeat;
    m.OnOff();
    servers::RunEvents(1500ms);
    std::uint64_t first = 0;
    ASSERT_FALSE(servers::FindOnsets(RecordedSince(Clock::now() - 1s, first), first).empty())
        << "no beat before the restart";

    // While playing: the server goes away and comes back on the same socket.
    server_->Stop();
    servers::RunEvents(1s);
    StartServerAndRecord();
    const auto back = Clock::now();
    servers::RunEvents(3s);
    const auto byItself = servers::FindOnsets(RecordedSince(back, first), first);
    std::printf("the running loop came back by itself: %s\n", byItself.empty() ? "no" : "yes");
    RecordProperty("loop_back_by_itself", byItself.empty() ? "no" : "yes");

    m.OnOff();  // Off
    servers::RunEvents(200ms);
    auto on = Clock::now();
    m.OnOff();  // On: sounds at once
    servers::RunEvents(1500ms);
    auto onsets = servers::FindOnsets(RecordedSince(on, first), first);
    ASSERT_FALSE(onsets.empty()) << "the next \"On\" after the restart is silent";
    EXPECT_LT(recorder_->TimeOf(onsets.front()) - on, 500ms);
    EXPECT_EQ(servers::CheckIntervals(onsets, kPeriod208).late, 0U);

    // Between plays: Off, the server restarts, then On.
    m.OnOff();
    servers::RunEvents(300ms);
    server_->Stop();
    servers::RunEvents(1s);
    StartServerAndRecord();
    servers::RunEvents(300ms);
    on = Clock::now();
    m.OnOff();
    servers::RunEvents(1500ms);
    onsets = servers::FindOnsets(RecordedSince(on, first), first);
    EXPECT_FALSE(onsets.empty()) << "\"On\" after a restart between plays is silent";
    m.OnOff();
    EXPECT_LT(heartbeat.LongestStall(), kMetronomeStallLimit);
}

TEST_P(ServersTest, TriadoraComesBackAfterTheServerRestarts) {
    StartServerAndRecord();
    servers::MessageBoxCatcher boxes;
    Triadora t;
    servers::Heartbeat heartbeat;
    auto pressed = t.Listen();
    servers::RunEvents(300ms);
    std::uint64_t first = 0;
    ASSERT_TRUE(Examine(RecordedSince(pressed, first), first).onset) << "silent before the restart";

    server_->Stop();
    servers::RunEvents(1s);
    t.Listen();
    servers::RunEvents(300ms);
    ASSERT_EQ(boxes.Texts().size(), 1U) << "\"Послушать\" with no server shows one error box";
    EXPECT_TRUE(boxes.Texts().front().contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))))
        << boxes.Texts().front().toStdString();
    boxes.Clear();

    StartServerAndRecord();
    servers::RunEvents(300ms);
    pressed = t.Listen();
    servers::RunEvents(300ms);
    const Heard heard = Examine(RecordedSince(pressed, first), first);
    EXPECT_TRUE(heard.onset) << "\"Послушать\" after the server came back is silent; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    EXPECT_LT(heartbeat.LongestStall(), kTriadoraStallLimit);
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
    servers::MessageBoxCatcher boxes;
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

TEST_P(ServersTest, TriadoraStartedBeforeTheServerPlaysOnceItIsThere) {
    servers::MessageBoxCatcher boxes;
    Triadora t;
    servers::RunEvents(500ms);
    t.Listen();
    servers::RunEvents(300ms);
    EXPECT_EQ(boxes.Texts().size(), 1U) << "no server: the error box";
    boxes.Clear();

    StartServerAndRecord();
    servers::RunEvents(500ms);
    const auto pressed = t.Listen();
    servers::RunEvents(300ms);
    std::uint64_t first = 0;
    const Heard heard = Examine(RecordedSince(pressed, first), first);
    EXPECT_TRUE(heard.onset) << "silent once the server is there; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServersTest,
    ::testing::Values(Setup{"PulseAudio", ServerKind::PulseAudio, "pulseaudio"},
                      Setup{"PipeWirePulse", ServerKind::PipeWire, "pulseaudio"},
                      Setup{"PipeWireNative", ServerKind::PipeWire, "pipewire"}),
    [](const ::testing::TestParamInfo<Setup>& p) { return std::string(p.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
