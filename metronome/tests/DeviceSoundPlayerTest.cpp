// SPDX-License-Identifier: GPL-3.0-or-later
// The real output path: SDL2's disk driver records what the device is handed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BarBuilder.h"
#include "ClickOnsets.h"
#include "DeviceSoundPlayer.h"
#include "LoopMixer.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

using metronome::DeviceSoundPlayer;

constexpr std::size_t kBuffer = DeviceSoundPlayer::kBufferFrames;
constexpr std::chrono::seconds kPatience{5};

// Lets the device take at least `frames` more frames while the event loop turns, as in the
// dialog; the disk driver paces itself in real time. False if it took fewer in 20 s.
bool RunFrames(const DeviceSoundPlayer& player, std::uint64_t frames) {
    player.WaitOpen(std::chrono::seconds(5));
    const auto* mixer = player.Mixer();
    const std::uint64_t start = mixer != nullptr ? mixer->FramesMixed() : 0;
    return QTest::qWaitFor(
        [&] { return mixer != nullptr && mixer->FramesMixed() - start >= frames; }, 20000);
}

std::vector<float> ReadFirstChannel(const std::string& path, int channels) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::vector<float> all(bytes.size() / sizeof(float));
    std::memcpy(all.data(), bytes.data(), all.size() * sizeof(float));
    std::vector<float> mono;
    for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= all.size();
         i += static_cast<std::size_t>(channels)) {
        mono.push_back(all[i]);
    }
    return mono;
}

// What the device must receive for a loop started on a fresh buffer.
std::vector<float> Expected(int number, int rate, std::size_t frames, metronome::Bar bar = {}) {
    const auto bytes =
        number == 291 ? metronome::BuildWave(number)
                      : metronome::BuildBarWave(
                            metronome::BeatLengths()[static_cast<std::size_t>(number - 252)], bar);
    static std::vector<metronome::DecodedWave> keep;
    keep.reserve(8);
    keep.push_back(*metronome::DecodeWave(bytes));
    metronome::LoopMixer mixer(rate);
    mixer.Start(&keep.back());
    std::vector<float> out(frames);
    mixer.Mix(out.data(), frames, 1);
    return out;
}

class DeviceSoundPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::string(METRONOME_TEST_OUTPUT) + "/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
        std::remove(path_.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    }

    std::string path_;
};

// Walks the recorded stream: each sound must start on a buffer boundary and then match
// its loop rendered from the first sample, frame for frame, until the next one starts.
struct Segment {
    int number;
    std::size_t atLeast;  // frames at 48000/s that the waits below give it
    metronome::Bar bar;
    std::size_t start = 0;
    std::size_t length = 0;
};

// 3/4 with two clicks a beat.
constexpr metronome::Bar kBar{2, 2};

TEST_F(DeviceSoundPlayerTest, LoopsBackToBackSwitchesAtOnceAndStopsToSilence) {
    int rate = 0;
    int channels = 0;
    {
        DeviceSoundPlayer player;
        player.Play(251);  // not a WAVE resource: nothing starts
        EXPECT_FALSE(player.OpenDevice());
        player.Play(273);  // "100 Andante"
        ASSERT_TRUE(player.WaitOpen(kPatience)) << "the disk driver opens";
        rate = player.OpenDevice()->rate;
        channels = player.OpenDevice()->channels;
        EXPECT_EQ(player.OpenDevice()->bufferFrames, static_cast<int>(kBuffer));

        EXPECT_TRUE(RunFrames(player, 2 * 6 * 4804 + 2 * kBuffer));
        player.Stop();
        player.Play(290);  // "208 Prestissimo"
        EXPECT_TRUE(RunFrames(player, 2 * 6 * 2308 + 2 * kBuffer));
        player.Stop();
        player.Play(290, kBar);  // the same tempo in bars: from the downbeat, at once
        EXPECT_TRUE(RunFrames(player, 2 * 6 * 3 * 2308 + 2 * kBuffer));
        player.Stop();
        player.Play(291, kBar);  // the tone, which takes no bar
        EXPECT_TRUE(RunFrames(player, 12000 + 2 * kBuffer));
        player.Stop();
        QTest::qWait(100);
        // Closed once the event loop has turned: an idle metronome mixes nothing.
        EXPECT_TRUE(player.WaitClosed(kPatience));
        EXPECT_EQ(player.Mixer(), nullptr);
    }
    const std::vector<float> stream = ReadFirstChannel(path_, channels);
    ASSERT_GT(stream.size(), static_cast<std::size_t>(rate) * 2);

    // 100 Andante for at least two beats, 208 Prestissimo for two, two bars of it, the tone.
    std::vector<Segment> segments = {{273, 2 * 6 * 4804, {}},
                                     {290, 2 * 6 * 2308, {}},
                                     {290, 2 * 6 * 3 * 2308, kBar},
                                     {291, 12000, {}}};
    std::size_t at = 0;
    while (at < stream.size() && stream[at] == 0.0F) ++at;
    for (Segment& s : segments) {
        SCOPED_TRACE("WAVE " + std::to_string(s.number));
        const auto expected = Expected(s.number, rate, stream.size() - at, s.bar);
        s.start = at;
        EXPECT_EQ(s.start % kBuffer, 0U) << "starts with a fresh device buffer";
        while (at < stream.size() && stream[at] == expected[at - s.start]) ++at;
        s.length = at - s.start;
        EXPECT_EQ(s.length % kBuffer, 0U) << "plays until a buffer boundary";
        EXPECT_GE(s.length * 48000 / static_cast<std::size_t>(rate), s.atLeast)
            << "cut short: the stream differs from the loop at frame " << at;
    }
    const auto silent = std::find_if(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end(),
                                     [](float v) { return v != 0.0F; });
    EXPECT_EQ(silent, stream.end()) << "after the stop request everything is silent";

    // The onsets of each beat, in device frames; 48000/8000 = 6 device frames a sample.
    const double scale = rate / 8000.0;
    for (const Segment& s : {segments[0], segments[1]}) {
        ClickOnsets detector;
        detector.Feed(stream.data() + s.start, s.length);
        const auto& onsets = detector.Onsets();
        const double samples = s.number == 273 ? 4804 : 2308;
        ASSERT_GE(onsets.size(), 2U) << s.number;
        // Its first deep dip is sample 4: the click was not cut.
        EXPECT_NEAR(static_cast<double>(onsets[0]), 4 * scale, scale);
        for (std::size_t k = 1; k < onsets.size(); ++k) {
            EXPECT_NEAR(static_cast<double>(onsets[k] - onsets[k - 1]), samples * scale, 1.0)
                << s.number << " beat " << k;
        }
    }
}

TEST_F(DeviceSoundPlayerTest, ClosesTheDeviceWhenIdleAndReopensOnTheNextStart) {
    int rate = 0;
    int channels = 0;
    {
        DeviceSoundPlayer player(std::chrono::milliseconds(200));
        player.Play(273);
        EXPECT_TRUE(RunFrames(player, 4 * kBuffer));
        player.Stop();
        player.Play(273);  // a stop followed by a start keeps the device
        QTest::qWait(300);
        ASSERT_TRUE(player.OpenDevice());
        player.Stop();
        QTest::qWait(400);
        EXPECT_TRUE(player.WaitClosed(kPatience)) << "closed after 200 ms without a start";

        player.Play(290);  // the disk driver starts its file anew
        ASSERT_TRUE(player.WaitOpen(kPatience));
        rate = player.OpenDevice()->rate;
        channels = player.OpenDevice()->channels;
        EXPECT_TRUE(RunFrames(player, 6 * 2308 + 2 * kBuffer));
    }
    const std::vector<float> stream = ReadFirstChannel(path_, channels);
    const auto first =
        std::find_if(stream.begin(), stream.end(), [](float v) { return v != 0.0F; });
    ASSERT_NE(first, stream.end());
    const auto at = static_cast<std::size_t>(first - stream.begin());
    EXPECT_EQ(at % kBuffer, 0U);
    const auto expected = Expected(290, rate, 6 * 2308);
    ASSERT_GE(stream.size() - at, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first))
        << "the reopened device plays the loop from its first sample";
}

TEST_F(DeviceSoundPlayerTest, LeavesTheProgramsSignalsAlone) {
    DeviceSoundPlayer player;
    player.Play(273);
    ASSERT_TRUE(player.WaitOpen(kPatience));
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "Ctrl+C and kill must still end the program";
    }
}

// The beats the lamp is shown: from where the device says the listener is, each beat of the
// bar in turn, a downbeat every fourth in 4/4 (not the clicks between); none for the tone or
// after a stop.
TEST_F(DeviceSoundPlayerTest, NextBeatWalksTheHeardBarBeatByBeat) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    DeviceSoundPlayer player;
    EXPECT_FALSE(player.NextBeat(Clock::now())) << "nothing plays";
    player.Play(290, {3, 2});  // "208 Prestissimo" in 4/4, two a beat
    ASSERT_TRUE(player.WaitOpen(kPatience));
    std::optional<metronome::HeardBeat> beat;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (beat = player.NextBeat(Clock::now())).has_value(); }, 10000));
    // 2308 samples at 8000/s: 288.5 ms a beat.
    const auto period = std::chrono::microseconds(288500);
    std::vector<bool> downbeats;
    for (int i = 0; i < 12; ++i) {
        downbeats.push_back(beat->downbeat);
        const auto next = player.NextBeat(beat->at + period / 2);
        ASSERT_TRUE(next.has_value());
        // Loosely: the device's timing may move on between the two reads.
        EXPECT_GT(next->at - beat->at, period / 2) << i;
        EXPECT_LT(next->at - beat->at, period * 3 / 2) << i;
        beat = next;
    }
    const auto first = std::find(downbeats.begin(), downbeats.end(), true);
    ASSERT_NE(first, downbeats.end());
    for (auto it = first; it != downbeats.end(); ++it)
        EXPECT_EQ(*it, (it - first) % 4 == 0) << "beat " << (it - downbeats.begin());

    player.Stop();
    player.Play(291);
    EXPECT_FALSE(player.NextBeat(Clock::now())) << "the tone has no beat";
    player.Stop();
    QTest::qWait(50);
    EXPECT_FALSE(player.NextBeat(Clock::now())) << "stopped";
}

TEST_F(DeviceSoundPlayerTest, WithoutADeviceRequestsDoNothing) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    DeviceSoundPlayer player;
    player.Play(273);
    player.Stop();
    player.Play(291);
    EXPECT_FALSE(player.WaitOpen(kPatience));
    EXPECT_FALSE(player.OpenDevice());
    EXPECT_EQ(player.Mixer(), nullptr);
}

}  // namespace
