// SPDX-License-Identifier: GPL-3.0-or-later
// RtMidiInput on a real JACK server: a private jackd with the dummy backend, and keyboards
// played by this process through RtMidi's JACK output. Times are printed, not checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "JackKeyboard.h"
#include "JackServer.h"
#include "RtMidiInput.h"
#include "MonkeyRun.h"
#include "StealWatch.h"
#include "TestEnvironment.h"

namespace triadora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

void Report(const std::string& what, Clock::duration took) {
    std::cout << "[ measured ] " << what << ": "
              << std::chrono::duration<double, std::milli>(took).count() << " ms" << std::endl;
}

// Runs the event loop until `done` or `limit`; how long it took, or nothing at the limit.
std::optional<Clock::duration> RunUntil(const std::function<bool()>& done,
                                        Clock::duration limit = 10s) {
    const auto start = Clock::now();
    if (!QTest::qWaitFor(done, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()))) return std::nullopt;
    return Clock::now() - start;
}

void RunFor(Clock::duration time) {
    RunUntil([] { return false; }, time);
}

using Keyboard = JackKeyboard;

// Only the test's own JACK server is heard: a keyboard of the machine's ALSA sequencer (a real
// one, vmpk) would be listed beside ours.
RtMidiInput::Options JackOnly() {
    RtMidiInput::Options options;
    options.sequencerDevice.clear();
    return options;
}

// Everything an input delivered (the sources apart), and whether it all came on this (the
// owner's) thread.
struct Heard {
    explicit Heard(RtMidiInput& input) {
        QObject::connect(&input, &MidiInput::NoteReceived, &input, [this, &input](NoteEvent e) {
            sources.push_back(e.source);
            e.source = 0;
            events.push_back(e);
            sourcesThen.push_back(input.Sources());
            onOwnerThread = onOwnerThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        QObject::connect(&input, &MidiInput::SourcesChanged, &input,
                         [this] { ++sourceChanges; });
    }
    std::vector<NoteEvent> events;
    std::vector<std::uint16_t> sources;
    std::vector<QStringList> sourcesThen;  // Sources() as each event came
    bool onOwnerThread = true;
    int sourceChanges = 0;
};

// A source is listed once its port is open and connected, but JACK takes a new connection into
// its graph at a later cycle, and what is sent before that is lost. Note-offs of key 0 go out
// until one arrives, then a last one on channel 16 marks the end: what the test plays next is
// heard whole, and nothing of this is left in `heard`.
bool ThroughTo(JackKeyboard& keyboard, Heard& heard) {
    const bool through = RunUntil([&] {
        keyboard.Send({0x80, 0, 0});
        RunFor(20ms);
        return !heard.events.empty();
    }).has_value();
    keyboard.Send({0x8F, 0, 0});
    const bool ended = RunUntil([&] {
        return !heard.events.empty() && heard.events.back() == NoteEvent{0, 0, false, 15};
    }).has_value();
    heard.events.clear();
    return through && ended;
}

// What a note sink hears, on whatever thread it is told; read once the input is gone.
struct SinkRecord final : NoteSink {
    void Played(const NoteEvent& event) noexcept override {
        const auto at = count.load(std::memory_order_relaxed);
        if (at < events.size()) events[at] = event;
        count.store(at + 1, std::memory_order_release);
        offOwnerThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    std::array<NoteEvent, 64> events{};
    std::atomic<std::size_t> count{0};
    std::atomic<bool> offOwnerThread{false};
};

constexpr NoteEvent On(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel = 0) {
    return {key, velocity, true, channel};
}
constexpr NoteEvent Off(std::uint8_t key, std::uint8_t channel = 0) {
    return {key, 0, false, channel};
}
constexpr NoteEvent Pedal(bool down, std::uint8_t channel = 0) {
    return {64, down ? std::uint8_t{127} : std::uint8_t{0}, down, channel, true};
}

class MidiInputOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        // A start that fails while the machine stood still is the machine's; any other
        // failure is a fault to see.
        const servers::StealWatch stops;
        const auto from = Clock::now();
        if (!server_.Start()) {
            const auto stood = stops.Within(from, Clock::now());
            if (stood >= 100ms)
                GTEST_SKIP() << "jackd did not come up while a CPU of this machine stood still "
                             << stood.count() << " ms; its log:\n" << server_.Log();
            FAIL() << "jackd did not come up (the machine stood still at most " << stood.count()
                   << " ms); its log:\n" << server_.Log();
        }
        server_.Export();
    }

    static bool Lists(const RtMidiInput& input, const QString& source) {
        return input.Sources().contains(source);
    }

    JackServer server_;
};

TEST_F(MidiInputOnJack, ChordArrivesInOrderOnTheOwnerThread) {
    Keyboard keyboard("keyboard");
    RtMidiInput input(JackOnly());
    Heard heard(input);
    const auto found = RunUntil([&] { return Lists(input, "keyboard:out"); });
    ASSERT_TRUE(found) << "sources: " << input.Sources().join(", ").toStdString();
    Report("a source there at the start, found", *found);
    EXPECT_EQ(input.Sources(), QStringList{"keyboard:out"});
    ASSERT_TRUE(ThroughTo(keyboard, heard));

    // A chord between what a keyboard also sends: clock, active sensing, sysex, a pedal; the
    // third note on channel 4, and two of the releases as note-ons with velocity 0.
    for (const Bytes& message : {Bytes{0xF8}, Bytes{0x90, 60, 100}, Bytes{0xFE},
                                 Bytes{0x90, 64, 101}, Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                                 Bytes{0x93, 67, 80}, Bytes{0xB0, 64, 127}, Bytes{0xF8},
                                 Bytes{0x80, 60, 64}, Bytes{0x90, 64, 0}, Bytes{0x93, 67, 0}})
        keyboard.Send(message);
    const std::vector<NoteEvent> played{On(60, 100), On(64, 101), On(67, 80, 3), Pedal(true),
                                        Off(60),     Off(64),     Off(67, 3)};
    ASSERT_TRUE(RunUntil([&] { return heard.events.size() >= played.size(); }));
    RunFor(100ms);
    EXPECT_EQ(heard.events, played);
    EXPECT_TRUE(heard.onOwnerThread);
    EXPECT_NE(heard.sources.front(), 0);
    EXPECT_EQ(std::count(heard.sources.begin(), heard.sources.end(), heard.sources.front()),
              static_cast<std::ptrdiff_t>(heard.sources.size()));
}

// Two keyboards, keys held and the pedal down on the one that goes: what it held is let go,
// told apart from the other's by its source, before the list of sources drops it; the note
// sink heard every event first, off the owner thread.
TEST_F(MidiInputOnJack, ASourceThatGoesLetsGoWhatItHeld) {
    SinkRecord sink;
    std::vector<NoteEvent> expected;
    {
        RtMidiInput input(JackOnly());
        input.SetNoteSink(&sink);
        Heard heard(input);
        Keyboard staying("staying");
        auto going = std::make_unique<Keyboard>("going");
        ASSERT_TRUE(RunUntil([&] { return input.Sources().size() == 2; }));
        staying.Send({0x90, 60, 90});
        ASSERT_TRUE(RunUntil([&] { return heard.events.size() == 1; }));
        going->Send({0x90, 71, 90});
        going->Send({0x92, 60, 91});
        going->Send({0xB2, 64, 127});
        going->Send({0x90, 74, 92});
        going->Send({0x80, 74, 0});
        ASSERT_TRUE(RunUntil([&] { return heard.events.size() == 6; }));
        const std::uint16_t stays = heard.sources[0];
        const std::uint16_t goes = heard.sources[1];
        EXPECT_NE(stays, goes);
        going.reset();
        ASSERT_TRUE(RunUntil([&] { return input.Sources() == QStringList{"staying:out"}; }));
        RunFor(100ms);
        ASSERT_EQ(heard.events.size(), 9U);
        // Let go in the order of the channels and keys, then the pedals.
        const std::vector<NoteEvent> letGo{Off(71), Off(60, 2), Pedal(false, 2)};
        EXPECT_EQ(std::vector<NoteEvent>(heard.events.begin() + 6, heard.events.end()), letGo);
        for (std::size_t i = 6; i < 9; ++i) {
            EXPECT_EQ(heard.sources[i], goes) << i;
            EXPECT_EQ(heard.sourcesThen[i].size(), 2) << "the offs after the source was dropped";
        }
        expected = heard.events;
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i].source = heard.sources[i];
    }
    // The keyboard that stayed let go of its key with the input.
    ASSERT_EQ(sink.count.load(), expected.size() + 1);
    EXPECT_EQ(sink.events[expected.size()], (NoteEvent{60, 0, false, 0, false, expected[0].source}));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sink.events.begin()));
    EXPECT_TRUE(sink.offOwnerThread);
}

TEST_F(MidiInputOnJack, SourceIsFoundWhenItAppearsAndAgainWhenItComesBack) {
    RtMidiInput input(JackOnly());
    Heard heard(input);
    RunFor(300ms);
    EXPECT_TRUE(input.Sources().isEmpty()) << input.Sources().join(", ").toStdString();

    for (const char* round : {"appearing after the start", "coming back"}) {
        auto keyboard = std::make_unique<Keyboard>("keyboard");
        const auto found = RunUntil([&] { return Lists(input, "keyboard:out"); });
        ASSERT_TRUE(found) << round;
        Report(std::string("a source ") + round + ", found", *found);

        ASSERT_TRUE(ThroughTo(*keyboard, heard)) << round;
        keyboard->Send({0x90, 62, 70});
        ASSERT_TRUE(RunUntil([&] { return !heard.events.empty(); })) << round;
        EXPECT_EQ(heard.events.front(), On(62, 70)) << round;

        keyboard.reset();
        const auto dropped = RunUntil([&] { return input.Sources().isEmpty(); });
        ASSERT_TRUE(dropped) << round;
        Report(std::string("the source vanishing after ") + round + ", dropped", *dropped);
    }
}

TEST_F(MidiInputOnJack, RandomBytesLeaveOnlyTheirNotes) {
    Keyboard keyboard("keyboard");
    RtMidiInput input(JackOnly());
    Heard heard(input);
    ASSERT_TRUE(RunUntil([&] { return Lists(input, "keyboard:out"); }));
    ASSERT_TRUE(ThroughTo(keyboard, heard));

    // Each batch ends with a marker note, waited for before the next: the sender's queue into
    // JACK never overflows, however late a cycle runs.
    std::mt19937 random(suite::MonkeyRun::FromEnvironment("MIDI bytes").Seed);
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_int_distribution<int> byte(0, 255);
    const Bytes marker{0x9F, 127, 127};
    std::vector<NoteEvent> expected;
    for (int batch = 0; batch < 40; ++batch) {
        for (int i = 0; i < 100; ++i) {
            Bytes message(static_cast<std::size_t>(length(random)));
            for (auto& b : message) b = static_cast<std::uint8_t>(byte(random));
            // RtMidi joins the JACK events of a sysex until its 0xF7 (a sender may split a
            // long one), taking whatever follows an unended one as part of it: these are whole.
            if (message.front() == 0xF0) message.back() = 0xF7;
            if (const auto event = ParseNoteEvent(message)) expected.push_back(*event);
            keyboard.Send(message);
        }
        keyboard.Send(marker);
        expected.push_back(*ParseNoteEvent(marker));
        ASSERT_TRUE(RunUntil([&] { return heard.events.size() >= expected.size(); }))
            << "batch " << batch << ": " << heard.events.size() << " of " << expected.size();
    }
    RunFor(100ms);
    // JACK carries each message whole, so exactly the note messages among them arrive.
    EXPECT_EQ(heard.events, expected);
}

TEST_F(MidiInputOnJack, DestroyedWhileNotesArrive) {
    Keyboard keyboard("keyboard");
    std::atomic<bool> playing{true};
    std::thread player([&] {
        for (std::uint8_t key = 0; playing; key = static_cast<std::uint8_t>((key + 1) % 128)) {
            keyboard.Send({0x90, key, 100});
            keyboard.Send({0x80, key, 0});
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 5; ++round) {
        RtMidiInput input(JackOnly());
        Heard heard(input);
        EXPECT_TRUE(RunUntil([&] { return heard.events.size() > 10; })) << "round " << round;
        // Ends here, with the keyboard still playing into its port.
    }
    playing = false;
    player.join();
}

TEST_F(MidiInputOnJack, ServerRestartedUnderIt) {
    RtMidiInput input(JackOnly());
    {
        Keyboard keyboard("keyboard");
        ASSERT_TRUE(RunUntil([&] { return Lists(input, "keyboard:out"); }));
        server_.Stop();
        const auto dropped = RunUntil([&] { return input.Sources().isEmpty(); });
        ASSERT_TRUE(dropped);
        Report("the server gone, its source dropped", *dropped);
    }
    ASSERT_TRUE(server_.Start()) << server_.Log();
    Heard heard(input);
    Keyboard keyboard("keyboard");
    const auto found = RunUntil([&] { return Lists(input, "keyboard:out"); });
    ASSERT_TRUE(found);
    Report("the server started again, a source found", *found);
    ASSERT_TRUE(ThroughTo(keyboard, heard));
    keyboard.Send({0x90, 48, 60});
    ASSERT_TRUE(RunUntil([&] { return !heard.events.empty(); }));
    EXPECT_EQ(heard.events.front(), On(48, 60));
}

TEST_F(MidiInputOnJack, ServerKilledUnderItAndStartedAgain) {
    RtMidiInput input(JackOnly());
    Heard heard(input);
    {
        Keyboard keyboard("keyboard");
        ASSERT_TRUE(RunUntil([&] { return Lists(input, "keyboard:out"); }));
        server_.Kill();
        const auto dropped = RunUntil([&] { return input.Sources().isEmpty(); });
        ASSERT_TRUE(dropped) << "the killed server's socket is still there";
        Report("the server killed, its source dropped", *dropped);
    }
    ASSERT_TRUE(server_.Start()) << server_.Log();
    Keyboard keyboard("keyboard");
    const auto start = Clock::now();
    ASSERT_TRUE(RunUntil([&] {
        keyboard.Send({0x90, 50, 60});
        RunFor(50ms);
        return !heard.events.empty();
    }));
    Report("the server started again after a crash, a note heard", Clock::now() - start);
    EXPECT_EQ(heard.events.front(), On(50, 60));
}

// No MIDI system at all: no JACK server of the name asked for, and the ALSA sequencer left
// out, so that keyboards of the machine (a real one, vmpk) are not heard.
TEST(MidiInputWithoutMidiSystem, StartsAtOnceAndStaysQuiet) {
    const RtMidiInput::Options noSequencer = JackOnly();
    const std::string none = "triadora-no-server-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", none.c_str(), 1);

    std::vector<double> constructions;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        RtMidiInput input(noSequencer);
        constructions.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        RunFor(20ms);
    }
    const double first = constructions.front();
    std::sort(constructions.begin(), constructions.end());
    std::cout << "[ measured ] construction with no MIDI system: first " << first
              << " us; of 20: median " << constructions[constructions.size() / 2] << " us, max "
              << constructions.back() << " us" << std::endl;

    auto input = std::make_unique<RtMidiInput>(noSequencer);
    Heard heard(*input);
    RunFor(1500ms);  // three scans
    EXPECT_TRUE(input->Sources().isEmpty());
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(heard.sourceChanges, 0);
    const auto start = Clock::now();
    input.reset();
    Report("destruction with no MIDI system", Clock::now() - start);
}

}  // namespace
}  // namespace triadora::test

int main(int argc, char** argv) {
    triadora::test::JackServer::PrivateSharedMemory();
    suite::UseTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
