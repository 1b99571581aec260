// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome on real sound servers: its beat under load, On after Off, a tempo switch, a
// server that restarts or freezes.
#include "ServersTest.h"

namespace servers_test {
namespace {

TEST_P(ServersTest, MetronomeHoldsEveryBeatAt208UnderLoad) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    Metronome m;
    const auto on = Clock::now();
    m.OnOff();
    QTest::qWait(static_cast<int>(SteadySeconds().count()) * 1000);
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
                               << " frames\n"
                               << timing.faults << "steal:" << StealAtFaults(faults);
    EXPECT_EQ(timing.early, 0U) << timing.faults;
    EXPECT_TRUE(broken.empty()) << "clicks that broke up; steal:" << StealAtFaults(broken);
    std::printf(
        "first beat %.1f ms after the click; %zu beats, %zu late, worst %+lld frames; "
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
        const std::string inputs = server_->Pactl({"list", "sink-inputs"});
        std::size_t ours = 0;
        for (std::size_t at = 0;
             (at = inputs.find("application.name = \"metronome\"", at)) != std::string::npos; ++at)
            ++ours;
        EXPECT_EQ(ours, 1U) << inputs;
        EXPECT_NE(inputs.find("Corked: yes"), std::string::npos) << inputs;
        if (server_->Kind() == ServerKind::PipeWire) {
            EXPECT_NE(inputs.find("node.latency = \"512/48000\""), std::string::npos) << inputs;
        }
    };
    Metronome m;
    QTest::qWait(500);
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
        QTest::qWait(700);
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
        QTest::qWait(400);
        const auto stopped = Clock::now();
        QTest::qWait(300);
        EXPECT_FALSE(Since(stopped, [](const auto& left, auto from) {
            return servers::FirstSound(left, from);
        })) << "still sounding after Off";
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
    QTest::qWait(3000);
    const auto switched = Clock::now();
    QTest::keyClick(m.dialog.TempoList(), Qt::Key_Up);  // "200 Presto/Prestissimo"
    ASSERT_EQ(m.dialog.tempoText, QStringLiteral("200 Presto/Prestissimo"));
    QTest::qWait(3000);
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
    EXPECT_EQ(before.late + before.early, 0U) << "before the switch:\n"
                                              << before.faults << "steal:" << StealAtFaults(faults);
    EXPECT_LE(firstNew - afterKey, 1U) << "old beats went on after the switch";
    EXPECT_GT(heardAfter, -50.0);
    EXPECT_LT(heardAfter, 500.0) << "the new tempo's first beat is missing or came late";
    const auto after = servers::CheckIntervals(onsets, kPeriod200, firstNew);
    EXPECT_GE(after.intervals, 8U);
    EXPECT_EQ(after.late + after.early, 0U) << "after the switch:\n"
                                            << after.faults << "steal:" << StealAtFaults(faults);
    EXPECT_TRUE(broken.empty()) << "a click broke up; the new tempo's first at frame "
                                << onsets[firstNew] << "; steal:" << StealAtFaults(broken);
}

TEST_P(ServersTest, MetronomeComesBackAfterTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    // The beats' timing is ours on our own stream; SDL's own PipeWire driver is judged on
    // coming back and sounding (see kNativePipeWireTiming).
    const bool ownStream = std::string_view(GetParam().driver) != "pipewire";
    const auto noneLate = [&](const std::vector<std::uint64_t>& onsets) {
        return !ownStream || servers::CheckIntervals(onsets, kPeriod208, kSettled).late == 0;
    };
    Metronome m;
    servers::Heartbeat heartbeat;
    ProgramStalls stalls(heartbeat);
    m.OnOff();
    QTest::qWait(1500);
    ASSERT_FALSE(Since(Clock::now() - 1s, servers::FindOnsets).empty())
        << "no beat before the restart";

    // While playing: the server goes away and comes back on the same socket.
    stalls.Outside([this] { server_->Stop(); });
    QTest::qWait(1000);
    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    const auto back = Clock::now();
    QTest::qWait(3000);
    const auto byItself = Since(back, servers::FindOnsets);
    ASSERT_FALSE(byItself.empty()) << "the running loop did not come back by itself";
    const double backAfter = Ms(recorder_->TimeOf(byItself.front()) - back);
    std::printf("the running loop came back by itself %.0f ms after the server\n", backAfter);
    // A lost stream comes back as the server starts (the session bus tells of it), or at its
    // next try; the server's new sink settles meanwhile.
    EXPECT_LT(backAfter, 1000.0) << "the loop came back late";
    EXPECT_TRUE(noneLate(byItself)) << "its beats after coming back";

    m.OnOff();  // Off
    QTest::qWait(200);
    auto on = Clock::now();
    m.OnOff();  // On: sounds at once
    QTest::qWait(1500);
    auto onsets = Since(on, servers::FindOnsets);
    EXPECT_FALSE(onsets.empty()) << "the next \"On\" after the restart is silent";
    if (!onsets.empty()) {
        EXPECT_LT(Ms(recorder_->TimeOf(onsets.front()) - on), 500.0);
        EXPECT_TRUE(noneLate(onsets));
    }

    // Between plays: Off, the server restarts, then On.
    m.OnOff();
    QTest::qWait(300);
    stalls.Outside([this] { server_->Stop(); });
    QTest::qWait(1000);
    stalls.Outside([this] { StartServerAndRecord(); });
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(300);
    on = Clock::now();
    m.OnOff();
    QTest::qWait(1500);
    onsets = Since(on, servers::FindOnsets);
    EXPECT_FALSE(onsets.empty()) << "\"On\" after a restart between plays is silent";
    m.OnOff();
    QTest::qWait(300);
    const auto off = Clock::now();
    QTest::qWait(700);
    EXPECT_FALSE(Since(off, [](const auto& left, auto from) {
        return servers::FirstSound(left, from);
    })) << "still sounding after Off";
    EXPECT_LT(stalls.Longest(), kMetronomeStallLimit);
}

TEST_P(ServersTest, FrozenServerLeavesTheMetronomeResponding) {
    ASSERT_TRUE(server_->Start()) << server_->Error();
    Metronome m;
    {
        // Frozen before the first "On", which opens the device.
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        m.OnOff();
        QTest::qWait(500);
        m.OnOff();
        QTest::qWait(500);
        m.OnOff();
        QTest::qWait(500);
        EXPECT_LT(heartbeat.LongestStall(), kMetronomeStallLimit) << "frozen before the first On";
        server_->Thaw();
    }
    QTest::qWait(1000);
    {
        // Frozen while it plays: Off, On and a switch.
        server_->Freeze();
        servers::Heartbeat heartbeat([this] { server_->Thaw(); });
        QTest::qWait(300);
        m.OnOff();
        QTest::qWait(300);
        m.OnOff();
        QTest::qWait(300);
        QTest::keyClick(m.dialog.TempoList(), Qt::Key_Up);
        QTest::qWait(300);
        m.OnOff();
        QTest::qWait(4000);  // long enough for a closing device
        EXPECT_LT(heartbeat.LongestStall(), kMetronomeStallLimit) << "frozen while playing";
        server_->Thaw();
    }
}

}  // namespace
}  // namespace servers_test
