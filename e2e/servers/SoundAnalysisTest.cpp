// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis that the server tests rely on, on made-up recordings: a fault it missed
// would let a broken player pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BarAnalysis.h"
#include "LoopMixer.h"
#include "SoundAnalysis.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

using namespace servers;

// A click train: each click a dip to -0.6 and a decaying swing, then silence.
std::vector<float> Clicks(const std::vector<std::uint64_t>& at, std::size_t length) {
    std::vector<float> left(length, 0.0F);
    for (const std::uint64_t start : at)
        for (std::size_t i = 0; i < kClickFrames && start + i < length; ++i)
            left[start + i] = i < 30 ? -0.6F : 0.3F * std::exp(-static_cast<float>(i) / 500.0F);
    return left;
}

TEST(SoundAnalysisTest, IntervalsCountLateAndEarlyBeats) {
    struct Case {
        std::vector<std::uint64_t> onsets;
        std::size_t late, early;
        std::int64_t worst;
    };
    const std::uint64_t p = 13848;
    const Case cases[] = {
        {{100, 100 + p, 100 + 2 * p, 100 + 3 * p}, 0, 0, 0},
        {{100, 100 + p + 256, 100 + 2 * p + 256}, 1, 0, 256},
        {{100, 100 + p, 100 + 2 * p - 6, 100 + 3 * p}, 1, 1, -6},
    };
    for (const Case& c : cases) {
        const auto onsets = FindOnsets(Clicks(c.onsets, c.onsets.back() + p));
        ASSERT_EQ(onsets, c.onsets);
        const BeatTiming timing = CheckIntervals(onsets, p);
        EXPECT_EQ(timing.intervals, c.onsets.size() - 1);
        EXPECT_EQ(timing.late, c.late);
        EXPECT_EQ(timing.early, c.early);
        EXPECT_EQ(timing.worst, c.worst);
    }
}

TEST(SoundAnalysisTest, FindsGapsBrokenClicksAndTheFirstSound) {
    std::vector<float> left = Clicks({1000, 20000, 40000}, 60000);
    EXPECT_TRUE(BrokenClicks(left, {1000, 20000, 40000}).empty());
    // A stretch of digital silence in the middle of the second click.
    for (std::size_t i = 20100; i < 20164; ++i) left[i] = 0.0F;
    EXPECT_EQ(BrokenClicks(left, {1000, 20000, 40000}), std::vector<std::uint64_t>{20000});
    // The first click broken: it alone is named, not every click after it.
    left = Clicks({1000, 20000, 40000}, 60000);
    for (std::size_t i = 1100; i < 1164; ++i) left[i] = 0.0F;
    EXPECT_EQ(BrokenClicks(left, {1000, 20000, 40000}), std::vector<std::uint64_t>{1000});

    // A steady tone with a 64-frame hole: one silent run, one envelope break.
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5F * std::sin(static_cast<float>(i) * 0.0576F) + 0.01F;
    for (std::size_t i = 12000; i < 12130; ++i) tone[i] = 0.0F;
    const auto runs = SilentRuns(tone, 0, tone.size(), 8);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].start, 12000U);
    EXPECT_EQ(runs[0].length, 130U);
    EXPECT_EQ(EnvelopeBreaks(tone, 0, tone.size()).size(), 1U);
    tone.assign(tone.size(), 0.0F);
    tone[30000] = 0.02F;
    EXPECT_EQ(FirstSound(tone, 0), 30000U);
    EXPECT_FALSE(FirstSound(tone, 30001));
}

TEST(SoundAnalysisTest, FindsAnAttackOverARingingRelease) {
    // A release at 0.06 rings on; a new chord rises over 3 ms from frame 24000.
    std::vector<float> left(48000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float release = 0.06F * std::sin(static_cast<float>(i) * 0.05F);
        const float rise =
            i < 24000 ? 0.0F : std::min(1.0F, static_cast<float>(i - 24000) / 144.0F);
        left[i] = release + 0.4F * rise * std::sin(static_cast<float>(i) * 0.07F);
    }
    const auto attack = FirstAttack(left, 12000);
    ASSERT_TRUE(attack);
    EXPECT_GE(*attack, 24000U - 48);
    EXPECT_LE(*attack, 24000U + 96);
    EXPECT_FALSE(FirstAttack(left, 24400)) << "a steady chord has no attack";
}

TEST(SoundAnalysisTest, FindsAKeyPlayedOverALoudHeldOne) {
    // A held C3 at 0.3 sustains; E4 comes in at frame 24000 at 0.25, the sum less than twice as
    // loud. A held key that swells by the same much, with no new pitch, is no attack.
    constexpr double kTwoPi = 2.0 * 3.14159265358979;
    std::vector<float> left(48000);
    std::vector<float> swell(48000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const float held = 0.3F * static_cast<float>(std::sin(kTwoPi * 130.81 * t));
        const float rise =
            i < 24000 ? 0.0F : std::min(1.0F, static_cast<float>(i - 24000) / 144.0F);
        left[i] = held + 0.25F * rise * static_cast<float>(std::sin(kTwoPi * 329.63 * t));
        swell[i] = held * (1.0F + 0.8F * rise);
    }
    EXPECT_FALSE(FirstAttack(left, 12000)) << "under what FirstAttack hears";
    const auto attack = FirstAttackOf(left, 12000, 329.63);
    ASSERT_TRUE(attack);
    EXPECT_GE(*attack, 24000U - 48);
    EXPECT_LE(*attack, 24000U + 144);
    EXPECT_FALSE(FirstAttackOf(swell, 12000, 329.63)) << "louder, but no new key";
}

// The bar checks on the player's own rendering: every kind of click told apart where the
// player puts it, and a bar that is off by a click, or a click of the wrong kind, found.
TEST(SoundAnalysisTest, BarsAreFollowedClickByClickAndTheirClicksToldApart) {
    struct Case {
        int beatLength;
        metronome::Bar bar;
    };
    for (const Case c : {Case{2308, {7, 2}}, Case{2308, {3, 4}}, Case{4804, {5, 3}}}) {
        const HeardBar bar = RenderedBar(c.beatLength, c.bar);
        ASSERT_FALSE(bar.at.empty());
        // Three bars as the player loops them, after a little silence.
        const auto wave = metronome::DecodeWave(metronome::BuildBarWave(c.beatLength, c.bar));
        ASSERT_TRUE(wave.has_value());
        metronome::LoopMixer mixer(48000);
        mixer.Start(&*wave);
        std::vector<float> left(3 * bar.frames + 200, 0.0F);
        mixer.Mix(left.data() + 200, 3 * bar.frames, 1);
        const auto onsets = FindOnsets(left);
        ASSERT_EQ(onsets.size(), 3 * bar.at.size());
        const BarsHeard heard = FollowBars(left, onsets, 0, bar);
        EXPECT_EQ(heard.clicks, onsets.size());
        EXPECT_TRUE(heard.faults.empty()) << heard.text;

        EXPECT_EQ(heard.phase, 0U);
        EXPECT_EQ(heard.downbeat, onsets[0]);
        // Followed from its second click, the bar is found in its phase; a click a frame
        // late is found.
        const BarsHeard later = FollowBars(left, onsets, 1, bar);
        EXPECT_TRUE(later.faults.empty()) << later.text;
        EXPECT_EQ(later.phase, 1U);
        EXPECT_EQ(later.downbeat, onsets[0]);
        auto late = onsets;
        late[4] += 1;
        EXPECT_EQ(FollowBars(left, late, 0, bar).faults.size(), 1U);
        // A beat where an accent is due: the downbeat's click swapped for the second beat's.
        auto swapped = left;
        const auto beat =
            std::find(bar.kinds.begin() + 1, bar.kinds.end(), metronome::ClickKind::Beat);
        const auto second = static_cast<std::size_t>(beat - bar.kinds.begin());
        for (std::size_t f = 0; f < 300; ++f)
            swapped[onsets[0] - 30 + f] = left[onsets[second] - 30 + f];
        EXPECT_FALSE(FollowBars(swapped, onsets, 0, bar).faults.empty())
            << "no accent on the downbeat";
    }
}

}  // namespace
