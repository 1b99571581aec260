// SPDX-License-Identifier: GPL-3.0-or-later
// Triadora played from a MIDI keyboard, heard on real sound servers: the keyboard is a JACK
// client of this process on a private jackd, Triadora hears it as main() sets it up, and what
// a listener hears is taken from the null sink's monitor. Run: ctest -R triadora_keyboard
#include <cmath>
#include <thread>

#include "JackKeyboard.h"
#include "JackServer.h"
#include "RtMidiInput.h"
#include "ServersTest.h"
#include "TestEnvironment.h"

namespace servers_test {
namespace {

double Hz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// A key of the middle of the piano that none of the chord's notes has among its first
// harmonics, so that its pitch is heard apart from the chord's.
int KeyApartFrom(const notation::TChord& chord, int from) {
    for (int key = from; key < from + 12; ++key) {
        bool apart = true;
        for (int i = 0; i < chord.Count(); ++i)
            for (int harmonic : {0, 7, 12, 19, 24})
                if ((chord.NoteAt(i).Pitch() + harmonic - key) % 12 == 0) apart = false;
        if (apart) return key;
    }
    return from;
}

// Triadora with a keyboard plugged in through a private jackd.
class KeyboardOnServers : public ServersTest {
  protected:
    void Plug(Triadora& t) {
        ASSERT_TRUE(t.synth->WaitReady()) << t.synth->ErrorText();
        ASSERT_TRUE(jack_.Start()) << jack_.Log();
        jack_.Export();
        triadora::RtMidiInput::Options options;
        options.sequencerDevice.clear();  // the test's keyboard alone
        input_.emplace(options);
        t.form->SetMidiInput(&*input_);
        keyboard_.emplace("piano");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !input_->Sources().isEmpty(); }, 10000));
        QTest::qWait(300);
    }
    void Unplug(Triadora& t) {
        t.form->SetMidiInput(nullptr);
        keyboard_.reset();
        input_.reset();
    }
    void Send(std::uint8_t status, int key, std::uint8_t value) {
        keyboard_->Send({status, static_cast<std::uint8_t>(key), value});
    }
    triadora::test::JackServer jack_{64};
    std::optional<triadora::RtMidiInput> input_;
    std::optional<triadora::test::JackKeyboard> keyboard_;
};

// "Послушать" holds the window's thread for a second; a key played 0.3 s into it is heard
// then, not once the second is over.
TEST_P(KeyboardOnServers, AKeyPlayedDuringListenIsHeardAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Triadora t;
    ASSERT_NO_FATAL_FAILURE(Plug(t));
    const int key = KeyApartFrom(t.form->task.Chord, 72);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        Clock::time_point sent;
        std::thread player([&] {
            std::this_thread::sleep_for(300ms);
            sent = Clock::now();
            Send(0x90, key, 110);
        });
        const auto pressed = t.Listen();  // returns after the hold
        player.join();
        const auto held = Clock::now() - sent;
        QTest::qWait(300);
        std::uint64_t first = 0;
        const auto left = RecordedSince(sent, first);
        const auto heard = servers::PitchArrives(left, first, Hz(key));
        ASSERT_TRUE(heard) << "the key was not heard";
        const auto delay = recorder_->TimeOf(*heard) - sent;
        std::printf(
            "key %d sent %.0f ms into \"Послушать\": heard %.1f ms later (the hold went on "
            "%.0f ms)\n",
            key, Ms(sent - pressed), Ms(delay), Ms(held));
        // Held back by the window's thread, it would come with the hold's end, 0.7 s later.
        EXPECT_LT(delay, held / 2) << "heard only once the hold was over";
        Send(0x80, key, 0);
        QTest::qWait(1500);
    }
    Unplug(t);
}

// Keys held through "Послушать" sound on after it: the chord's note-offs are not theirs, even
// for a key the chord has too.
TEST_P(KeyboardOnServers, KeysHeldThroughListenSoundOnAfterIt) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Triadora t;
    ASSERT_NO_FATAL_FAILURE(Plug(t));
    const int apart = KeyApartFrom(t.form->task.Chord, 48);
    const int shared = t.form->task.Chord.NoteAt(0).Pitch();
    Send(0x90, apart, 100);
    Send(0x90, shared, 100);
    QTest::qWait(400);
    std::uint64_t first = 0;
    auto left = RecordedSince(Clock::now() - 200ms, first);  // 100 ms of it measured
    const auto power = [&](std::uint64_t from, int key) {
        return servers::PowerAt(left, from, from + 4800, Hz(key));
    };
    const double before[2] = {power(first, apart), power(first, shared)};
    t.Listen();
    const auto listened = Clock::now();
    QTest::qWait(900);
    left = RecordedSince(listened, first);
    // Half a second after the chord's note-offs its release has gone; a key let go with it
    // would have too (down 40 dB and more), while one held has faded a little.
    const std::uint64_t from = first + MonitorRecorder::Rate / 2;
    const double after[2] = {power(from, apart), power(from, shared)};
    std::printf(
        "keys %d and %d (the chord's too) held: %.3g and %.3g before \"Послушать\", "
        "%.3g and %.3g half a second after it\n",
        apart, shared, before[0], before[1], after[0], after[1]);
    EXPECT_GT(after[0], before[0] / 100.0) << "the held key was cut";
    EXPECT_GT(after[1], before[1] / 100.0) << "the held key that the chord has too was cut";
    Send(0x80, apart, 0);
    Send(0x80, shared, 0);
    Unplug(t);
}

// The sustain pedal holds a key's sound after it is let go, until the pedal is lifted.
TEST_P(KeyboardOnServers, ThePedalHoldsTheKeysSound) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Triadora t;
    ASSERT_NO_FATAL_FAILURE(Plug(t));
    const int key = 57;  // A3
    double ringing[2] = {0.0, 0.0};
    for (const bool pedal : {true, false}) {
        if (pedal) Send(0xB0, 64, 127);
        Send(0x90, key, 100);
        QTest::qWait(150);
        const auto released = Clock::now();
        Send(0x80, key, 0);
        QTest::qWait(1000);
        std::uint64_t first = 0;
        const auto left = RecordedSince(released, first);
        const std::uint64_t from = first + MonitorRecorder::Rate * 6 / 10;
        ringing[pedal ? 0 : 1] = servers::PowerAt(left, from, from + 4800, Hz(key));
        if (pedal) Send(0xB0, 64, 0);
        QTest::qWait(1500);
    }
    std::printf("0.6 s after the key's release: %.3g with the pedal down, %.3g without\n",
                ringing[0], ringing[1]);
    EXPECT_GT(ringing[0], 30.0 * ringing[1] + 1e-9) << "the pedal did not hold the sound";
    Unplug(t);
}

const Setup kSetups[] = {{"PulseAudio", ServerKind::PulseAudio, "pulseaudio"},
                         {"PipeWirePulse", ServerKind::PipeWire, "pulseaudio"}};

INSTANTIATE_TEST_SUITE_P(Servers, KeyboardOnServers, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Setup>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace servers_test

int main(int argc, char** argv) {
    triadora::test::JackServer::PrivateSharedMemory();
    suite::UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
