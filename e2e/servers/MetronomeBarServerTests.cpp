// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome's bars on real sound servers, click by click at the monitor: every meter and
// subdivision from "On", a switch while on, and a server restart while a bar plays.
#include <cstdlib>

#include "BarAnalysis.h"
#include "ServersTest.h"
#include "WaveBuilder.h"

namespace servers_test {
namespace {

using metronome::Bar;

constexpr int kBeat208 = 2308;  // "208 Prestissimo", in 8 kHz samples

int Ms208(int clicks) {
    return clicks * kBeat208 / 8;
}

std::string Name(const Bar& bar) {
    return std::string(metronome::kMeters[static_cast<std::size_t>(bar.meter)].text) + " x" +
           std::to_string(bar.subdivisions);
}

// The first click of a stream just resumed or made may not lie where the rest put it:
// PulseAudio's monitor may miss its start (the sink rewinds; see
// MetronomeSoundsAtEveryOnAfterAnOff), and PipeWire may settle a new stream's latency by a
// cycle during it. Its place is judged loosely; which click it is, strictly.
constexpr bool kFirstMayBeCut = true;

// Where the bar's first downbeat was heard, from when the sound was asked for: the first
// click after "On" must be the downbeat. PulseAudio's monitor may miss the first few hundred
// milliseconds of a resumed stream (the sink rewinds, and a listener hears them); there the
// downbeat, reckoned back from the clicks heard, must fall then, not a beat before.
std::string DownbeatFault(const servers::BarsHeard& heard, const SoundServer& server,
                          double downbeatMs) {
    if (server.Kind() == ServerKind::PipeWire) {
        if (heard.phase != 0)
            return "the first click heard is click " + std::to_string(heard.phase) +
                   " of its bar\n";
        return {};
    }
    if (downbeatMs < -150.0 || downbeatMs > 400.0)
        return "the downbeat fell " + std::to_string(downbeatMs) + " ms after On\n";
    return {};
}

TEST_P(ServersTest, MetronomeCountsEveryMeterAndSubdivisionFromOn) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Metronome m;
    QTest::qWait(300);
    const Bar bars[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1},
                        {7, 1}, {0, 2}, {3, 2}, {3, 3}, {5, 4}};
    std::vector<std::uint64_t> faults;
    std::string text;
    std::string downbeats;
    for (const Bar& bar : bars) {
        SCOPED_TRACE(Name(bar));
        m.dialog.MeterList()->setCurrentIndex(bar.meter);
        m.dialog.SubdivisionList()->setCurrentIndex(bar.subdivisions - 1);
        const servers::HeardBar expected = servers::RenderedBar(kBeat208, bar);
        ASSERT_FALSE(expected.at.empty());
        const int beats = metronome::kMeters[static_cast<std::size_t>(bar.meter)].beats;
        const auto on = Clock::now();
        m.OnOff();
        QTest::qWait(Ms208(2 * beats) + 600);
        m.OnOff();
        QTest::qWait(300);
        std::uint64_t first = 0;
        const auto left = RecordedSince(on, first);
        const auto onsets = servers::FindOnsets(left, first);
        ASSERT_GE(onsets.size(), 2 * expected.at.size()) << "two bars heard";
        // The first click heard after "On" is the downbeat, and the rest follow it.
        const auto heard = servers::FollowBars(left, onsets, 0, expected, kFirstMayBeCut);
        const double downbeatMs = Ms(recorder_->TimeOf(heard.downbeat) - on);
        faults.insert(faults.end(), heard.faults.begin(), heard.faults.end());
        if (!heard.faults.empty()) text += Name(bar) + ":\n" + heard.text;
        downbeats += DownbeatFault(heard, *server_, downbeatMs);
        std::printf("%s: %zu clicks followed from click %zu; the downbeat %.1f ms after On\n",
                    Name(bar).c_str(), heard.clicks, heard.phase, downbeatMs);
    }
    EXPECT_EQ(downbeats, "");
    SKIP_IF_THE_HOST_STOLE(faults);
    EXPECT_TRUE(faults.empty()) << text << "steal:" << StealAtFaults(faults);
}

TEST_P(ServersTest, MetronomeSwitchesItsBarAtOnceFromTheDownbeat) {
    if (std::string_view(GetParam().driver) == "pipewire") GTEST_SKIP() << kNativePipeWireTiming;
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    servers::BusyLoad load;
    Metronome m;
    m.dialog.MeterList()->setCurrentIndex(3);  // 4/4
    const auto before = servers::RenderedBar(kBeat208, {3, 1});
    const auto after = servers::RenderedBar(kBeat208, {3, 3});
    const auto on = Clock::now();
    m.OnOff();
    QTest::qWait(2500);
    const auto switched = Clock::now();
    m.dialog.SubdivisionList()->setCurrentIndex(2);  // three a beat
    QTest::qWait(3000);
    m.OnOff();
    std::uint64_t first = 0;
    const auto left = RecordedSince(on, first);
    const auto onsets = servers::FindOnsets(left, first);

    // The new bar: from the first click from 50 ms before the switch (a sound PulseAudio mixes
    // in by rewinding is put that much early on the monitor's clock), or the one after it (an
    // old click may still be on its way), the clicks follow the new bar. PulseAudio's monitor
    // may miss the start of the new sound (the sink rewinds), so the new bar's downbeat is
    // reckoned back from the clicks heard: it falls at the switch.
    const std::uint64_t keyFrame = recorder_->FrameAt(switched) - MonitorRecorder::Rate / 20;
    std::size_t afterKey = 0;
    while (afterKey < onsets.size() && onsets[afterKey] < keyFrame) ++afterKey;
    std::size_t start = afterKey;
    servers::BarsHeard fresh;
    for (; start < std::min(afterKey + 3, onsets.size()); ++start) {
        fresh = servers::FollowBars(left, onsets, start, after, kFirstMayBeCut);
        if (fresh.faults.empty()) break;
    }
    ASSERT_LT(start, onsets.size()) << "no click after the switch";
    const double downbeatMs = Ms(recorder_->TimeOf(fresh.downbeat) - switched);
    std::printf(
        "4/4 -> 4/4 x3: the new bar's downbeat %.1f ms after the switch, first heard its "
        "click %zu\n",
        downbeatMs, fresh.phase);

    const auto old = servers::FollowBars(left, onsets, 0, before, kFirstMayBeCut, afterKey);
    std::vector<std::uint64_t> faults = old.faults;
    faults.insert(faults.end(), fresh.faults.begin(), fresh.faults.end());
    SKIP_IF_THE_HOST_STOLE(faults);
    EXPECT_TRUE(old.faults.empty()) << "before the switch:\n" << old.text;
    EXPECT_GE(fresh.clicks, 2 * after.at.size());
    EXPECT_TRUE(fresh.faults.empty()) << "after the switch:\n" << fresh.text;
    EXPECT_LE(start - afterKey, 1U) << "old clicks went on after the switch";
    if (server_->Kind() == ServerKind::PipeWire) {
        EXPECT_EQ(fresh.phase, 0U) << "the new bar did not begin on its downbeat";
    }
    EXPECT_GT(downbeatMs, -150.0);
    EXPECT_LT(downbeatMs, 500.0) << "the new bar came late, or not from its downbeat";
}

TEST_P(ServersTest, MetronomeCountsBarsAgainAfterTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    const bool ownStream = std::string_view(GetParam().driver) != "pipewire";
    Metronome m;
    const Bar bar{2, 2};  // 3/4, two a beat
    m.dialog.MeterList()->setCurrentIndex(bar.meter);
    m.dialog.SubdivisionList()->setCurrentIndex(bar.subdivisions - 1);
    const auto expected = servers::RenderedBar(kBeat208, bar);
    m.OnOff();
    QTest::qWait(1500);
    ASSERT_FALSE(Since(Clock::now() - 1s, servers::FindOnsets).empty()) << "no click before";

    // The server goes away in the middle of a bar and comes back on the same socket. Here
    // without the session bus, so that the stream comes back at its next try, once the monitor
    // is recorded again: told by the bus, it comes back as the server starts, and its first
    // click is played before the recording can begin (SoundCoreTest follows the bus).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    server_->Stop();
    QTest::qWait(1000);
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    const auto back = Clock::now();
    QTest::qWait(3000);
    std::uint64_t first = 0;
    const auto left = RecordedSince(back, first);
    const auto onsets = servers::FindOnsets(left, first);
    ASSERT_GE(onsets.size(), 2 * expected.at.size()) << "the bars did not come back by themselves";
    std::printf("the bars came back %.0f ms after the server\n",
                Ms(recorder_->TimeOf(onsets.front()) - back));
    // A new stream plays its loop from the top: the first click back is a downbeat. On
    // PulseAudio the stream may come back before the monitor's recording does, or the sink's
    // rewind may hide its start: there the bars are followed from wherever they are heard.
    const auto heard = servers::FollowBars(left, onsets, 0, expected, kFirstMayBeCut);
    if (server_->Kind() == ServerKind::PipeWire) {
        EXPECT_EQ(heard.phase, 0U) << "the first click back is not the downbeat";
    }
    if (ownStream) {
        SKIP_IF_THE_HOST_STOLE(heard.faults);
        EXPECT_TRUE(heard.faults.empty()) << heard.text << "steal:" << StealAtFaults(heard.faults);
    } else {
        // SDL's own PipeWire driver: the bar's order, not its timing (kNativePipeWireTiming).
        EXPECT_EQ(servers::KindHeard(left, onsets.front()), 'A') << "the first click back";
    }
    m.OnOff();
}

// The beats the lamp is shown, by the stream's own timing, against the clicks where the
// server's sink plays them: each within a frame of a 60 Hz screen of its click, not a queue's
// length early (where it was rendered), and the downbeats where the accents are heard.
TEST_P(ServersTest, MetronomeTellsWhenEachBeatIsHeard) {
    ASSERT_NO_FATAL_FAILURE(StartServerAndRecord());
    Metronome m;
    m.dialog.MeterList()->setCurrentIndex(3);  // 4/4
    // As a user does: a while after the window came up. The stream waits corked meanwhile,
    // and the lamp once kept a queue early for as long as it had waited.
    QTest::qWait(4000);
    m.OnOff();
    QTest::qWait(1000);
    std::vector<metronome::HeardBeat> told;
    auto beat = m.player.NextBeat(Clock::now());
    ASSERT_TRUE(beat.has_value()) << "the player cannot tell where the listener is";
    while (told.size() < 12 && beat) {
        told.push_back(*beat);
        beat = m.player.NextBeat(beat->at + 100ms);
    }
    QTest::qWait(static_cast<int>(Ms(told.back().at - Clock::now())) + 500);
    m.OnOff();
    std::uint64_t first = 0;
    const auto left = RecordedSince(told.front().at - 500ms, first);
    const auto onsets = servers::FindOnsets(left, first);
    ASSERT_FALSE(onsets.empty());
    // SDL tells nothing of its device's latency but its buffer: on its own PipeWire driver,
    // which plays a buffer sooner, the lamp comes about 30 ms after the click.
    const double latest = std::string_view(GetParam().driver) == "pipewire" ? 50.0 : 17.0;
    std::string faults;
    for (const auto& heard : told) {
        const auto nearest = *std::min_element(onsets.begin(), onsets.end(), [&](auto a, auto b) {
            return std::abs(Ms(recorder_->HeardTimeOf(a) - heard.at)) <
                   std::abs(Ms(recorder_->HeardTimeOf(b) - heard.at));
        });
        const double off = Ms(heard.at - recorder_->HeardTimeOf(nearest));
        const char kind = servers::KindHeard(left, nearest);
        std::printf("told %+.1f ms from the click played (the monitor's lead %+.1f ms), %s, "
                    "heard '%c'\n",
                    off, Ms(recorder_->MonitorLead(nearest)), heard.downbeat ? "downbeat" : "beat",
                    kind);
        if (off < -17.0 || off > latest) faults += "  " + std::to_string(off) + " ms\n";
        if ((kind == 'A') != heard.downbeat)
            faults += std::string("  a ") + (heard.downbeat ? "downbeat" : "beat") + " told, '" +
                      kind + "' heard\n";
    }
    EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace servers_test
