// SPDX-License-Identifier: GPL-3.0-or-later
// Triadora on real sound servers: its chords under load and one right after another, keys
// played over a held one, a server that restarts, freezes or comes after the program.
#include <cstring>
#include <optional>
#include <string>

#include "MessageBoxCatcher.h"
#include "ServersTest.h"

namespace servers_test {
namespace {

constexpr double kE4 = 329.63;  // key 64, played over the held C3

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
        QTest::qWait(2000);  // the previous chord dies away
        const auto pressed = t.Listen();
        QTest::qWait(300);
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

// What PulseAudio holds of Triadora's stream now, in ms: pactl's "Buffer Latency" (PipeWire
// says 0 there).
std::optional<double> TriadoraQueuedMs(const servers::SoundServer& server) {
    const std::string inputs = server.Pactl({"list", "sink-inputs"});
    std::size_t at = inputs.find("Triadora");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = inputs.rfind("Sink Input #", at);
    at = inputs.find("Buffer Latency: ", start == std::string::npos ? 0 : start);
    if (at == std::string::npos) return std::nullopt;
    return std::stod(inputs.substr(at + std::strlen("Buffer Latency: "))) / 1000.0;
}

// While a keyboard sounds through the synth, the server holds little of it: a key pressed
// while others sound throws away what was rendered ahead of them, and their sound would jump
// on by that much.
TEST_P(ServersTest, TriadoraHoldsLittleAheadWhileAKeyboardPlays) {
    if (std::string_view(GetParam().driver) == "pipewire")
        GTEST_SKIP() << "SDL's own driver: one device buffer, nothing held on the server";
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Triadora t;
    ASSERT_TRUE(t.synth->WaitReady());
    const bool pulseAudio = server_->Kind() == servers::ServerKind::PulseAudio;
    // The queue the server granted, and on PulseAudio what it holds while a key sounds.
    const auto held = [&](bool live) {
        if (live) triadora::play::KeyDown(48, 90); else triadora::play::NoteOn(48);
        QTest::qWait(500);
        const double granted = static_cast<double>(t.synth->ServerQueue().count());
        const auto holding = pulseAudio ? TriadoraQueuedMs(*server_) : std::optional(granted);
        if (live) triadora::play::KeyUp(48); else triadora::play::NoteOff(48);
        QTest::qWait(1500);
        EXPECT_TRUE(holding) << server_->Pactl({"list", "sink-inputs"});
        return std::max(granted, holding.value_or(0.0));
    };
    const double chords = held(false);
    triadora::play::SetPlayedLive(true);
    const double live = held(true);
    triadora::play::SetPlayedLive(false);
    const double again = held(false);
    std::printf("held on the server: %.1f ms for chords, %.1f ms while a keyboard plays\n",
                chords, live);
    EXPECT_GT(chords, 100.0) << "a stalled machine must not break a chord";
    EXPECT_LT(live, 60.0);
    EXPECT_GT(again, 100.0) << "the long queue back once no keyboard plays";
}

// A key played while another is held, as on a MIDI keyboard: the held key sounds on through
// the new one's start, with no hole where its queued sound was thrown away, and the new key
// does not wait behind that queue.
TEST_P(ServersTest, TriadoraHeldKeySoundsOnWhenAnotherIsPlayed) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    Triadora t;
    ASSERT_TRUE(t.synth->WaitReady());
    triadora::play::SetPlayedLive(true);
    triadora::play::KeyDown(48, 90);
    QTest::qWait(500);
    ChordFaults faults;
    std::vector<double> delays;
    // A hole comes where a graph cycle falls between the drop and the new sound: a few keys
    // in twenty.
    for (int i = 0; i < 12; ++i) {
        const std::string key = "key " + std::to_string(i + 1);
        SCOPED_TRACE(key);
        const auto pressed = Clock::now();
        triadora::play::KeyDown(64, 90);
        QTest::qWait(300);
        std::uint64_t first = 0;
        const auto left = RecordedSince(pressed, first);  // sets `first`: a statement of its own
        const std::uint64_t before = first - MonitorRecorder::Rate / 20;
        const auto onset = servers::FirstAttackOf(left, before, kE4);
        ASSERT_TRUE(onset) << "the new key was not heard";
        delays.push_back(Ms(recorder_->TimeOf(*onset) - pressed));
        // The held key from just before the press to a quarter second after the new key.
        const std::uint64_t end = *onset + MonitorRecorder::Rate / 4;
        faults.Add({onset, servers::SilentRuns(left, before, end, 8),
                    servers::EnvelopeBreaks(left, before, end)},
                   key);
        std::printf("%s: heard %.1f ms after it was played\n", key.c_str(), delays.back());
        triadora::play::KeyUp(64);
        QTest::qWait(700);
    }
    triadora::play::KeyUp(48);
    std::sort(delays.begin(), delays.end());
    // Behind what the server held, a key would come 25 ms or more after it was played.
    EXPECT_LT(delays[delays.size() / 2], 20.0) << "the new key waited behind the queue";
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
    QTest::qWait(1000);
    std::vector<double> delays;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("press " + std::to_string(i + 2));
        t.Listen();  // returns after the hold, at the note-offs
        QTest::qWait(300);
        const auto pressed = t.Listen();
        QTest::qWait(300);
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
        QTest::qWait(2000);
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    // Queued behind the release, a chord would come 160 ms or more after the click.
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[1], 120.0) << "the chord waited behind the last one's release";
    if (std::string_view(GetParam().driver) == "pipewire")
        return;  // gaps: see kNativePipeWireTiming
    SKIP_IF_THE_HOST_STOLE(faults.frames);
    EXPECT_TRUE(faults.frames.empty()) << faults.text << "steal:" << StealAtFaults(faults.frames);
}

TEST_P(ServersTest, TriadoraComesBackAfterTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    servers::Heartbeat heartbeat;
    ProgramStalls stalls(heartbeat);
    auto pressed = t.Listen();
    QTest::qWait(300);
    ASSERT_TRUE(Since(pressed, Examine).onset) << "silent before the restart";

    stalls.Outside([this] { server_->Stop(); });
    QTest::qWait(1000);
    t.Listen();
    QTest::qWait(300);
    EXPECT_EQ(boxes.Texts().size(), 1U) << "\"Послушать\" with no server shows one error box";
    for (const QString& text : boxes.Texts())
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))))
            << text.toStdString();
    boxes.Clear();

    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(300);
    pressed = t.Listen();
    QTest::qWait(300);
    const Heard heard = Since(pressed, Examine);
    EXPECT_TRUE(heard.onset) << "\"Послушать\" after the server came back is silent; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().join(" | ").toStdString();
    // No note left on: the chord has died away two seconds after its note-offs.
    QTest::qWait(1700);
    const auto later = Clock::now();
    QTest::qWait(500);
    EXPECT_FALSE(Since(later, [](const auto& left, auto from) {
        return servers::FirstSound(left, from, 0.01F);
    })) << "a note is left sounding";
    EXPECT_LT(stalls.Longest(), kTriadoraStallLimit);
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
        QTest::qWait(300);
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
        QTest::qWait(300);
        t->Listen();
        QTest::qWait(300);
        EXPECT_LT(heartbeat.LongestStall(), kTriadoraStallLimit) << "frozen while open";
        server_->Thaw();
        t.reset();
    }
}

// "Послушать" with the stream paused and the server frozen: the server never said it plays, so
// the student is told the sound does not answer (the chord would come whenever it woke).
TEST_P(ServersTest, TriadoraOnAFrozenServerSaysTheSoundDoesNotAnswer) {
    if (std::string_view(GetParam().driver) != "pulseaudio")
        GTEST_SKIP() << "SDL's own PipeWire driver: not our stream";
    ASSERT_TRUE(server_->Start()) << server_->Error();
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    ASSERT_TRUE(t.synth->WaitReady()) << t.synth->ErrorText();  // the stream made, then paused
    server_->Freeze();
    t.Listen();
    QTest::qWait(300);
    server_->Thaw();
    EXPECT_EQ(boxes.Texts().join(" | ").toStdString(),
              "Звуковое устройство не отвечает: сервер звука занят или остановлен. "
              "Попробуйте ещё раз.");
}

TEST_P(ServersTest, TriadoraStartedBeforeTheServerPlaysOnceItIsThere) {
    testing_support::MessageBoxCatcher boxes;
    Triadora t;
    QTest::qWait(500);
    t.Listen();
    QTest::qWait(300);
    EXPECT_EQ(boxes.Texts().size(), 1U) << "no server: the error box";
    boxes.Clear();

    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    QTest::qWait(500);
    const auto pressed = t.Listen();
    QTest::qWait(300);
    const Heard heard = Since(pressed, Examine);
    EXPECT_TRUE(heard.onset) << "silent once the server is there; boxes: "
                             << boxes.Texts().join(" | ").toStdString();
}

}  // namespace
}  // namespace servers_test
