// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs on real sound servers: a private PulseAudio, and a private PipeWire reached
// through pipewire-pulse and through SDL's own pipewire driver. What the student would hear
// is taken from the null sink's monitor.
// The tests of each program are in MetronomeServerTests.cpp and TriadoraServerTests.cpp; here,
// what both share: the setups, a destruction with the server frozen, and main().
#include "MessageBoxCatcher.h"
#include "ServersTest.h"
#include "TestEnvironment.h"

namespace servers_test {
namespace {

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
        QTest::qWait(2000);
        EXPECT_LT(took, 300ms) << what;
        std::printf("%s: destroyed in %.1f ms with the server frozen\n", what.c_str(), Ms(took));
    };
    for (const bool playing : {true, false}) {
        const std::string state = playing ? "playing" : "asked to play while frozen";
        auto m = std::make_unique<Metronome>();
        QTest::qWait(300);
        if (playing) {
            m->OnOff();
            QTest::qWait(500);
            destroyFrozen(m, "the metronome, " + state);
        } else {
            server_->Freeze();
            m->OnOff();
            QTest::qWait(100);
            server_->Thaw();
            destroyFrozen(m, "the metronome, " + state);
        }
        auto t = std::make_unique<Triadora>();
        QTest::qWait(300);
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
}  // namespace servers_test

int main(int argc, char** argv) {
    suite::UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
