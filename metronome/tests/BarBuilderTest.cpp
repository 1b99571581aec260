// SPDX-License-Identifier: GPL-3.0-or-later
// Bars from their pattern: where each click falls, which click it is, and today's loops at the
// default choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BarBuilder.h"
#include "ClickOnsets.h"
#include "LoopMixer.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

using metronome::Bar;
using metronome::ClickKind;
using Bytes = std::vector<std::uint8_t>;

// Checks bars at three stages: the onsets LayOutBar computes, the samples RenderBar and
// BuildBarWave make of them, and the looped output of LoopMixer. The layout is compared with
// positions written out by hand; the later tests then take LayOutBar's pattern as their reference,
// so a layout failure should be looked at first. Click shapes are compared with ShapeClick, whose
// own properties have a separate test. These constants are positions in metronome::kMeters and
// must follow its order.
constexpr int kMeterNone = 0, k34 = 2, k44 = 3, k54 = 4, k68 = 5, k98 = 6, k128 = 7;

// FNV-1a of each beat file 252..290 as the build wrote them before bars were built at run
// time (WaveFilesTest checks the same bytes against the click written out).
constexpr std::uint64_t kBeatFileDigests[39] = {
    0x424f2555bbe71351ULL, 0x89f19fb52885037aULL, 0x03223a97bba724baULL, 0x43bcd7d18aba8752ULL,
    0x55f320b2a301cd1eULL, 0x6e189d6941000e0eULL, 0xe1e22e6e289f5a7aULL, 0x60855473e3da16beULL,
    0x536b1eb6234a8336ULL, 0xef9cd8f7a2abdd9eULL, 0xe58941f1ea2acd6eULL, 0xfc4669eaa024705eULL,
    0x3205c7c3694b953aULL, 0x8153959089d51bd6ULL, 0x31a402fa0dad3f7aULL, 0xc819b8283d91e392ULL,
    0xb0b36960df4d5a7eULL, 0x09939aff3bf0ebfeULL, 0xa0d6a48f8d4aae9eULL, 0x0b724ab160915d5aULL,
    0x520c6e1de93eccaeULL, 0x2f3ba2273409651aULL, 0xc39d5e3f653255daULL, 0x2c562890e12b3deeULL,
    0x5c29703eb8034a02ULL, 0xd3bbee0513ab3ff6ULL, 0x32bc22b106f62996ULL, 0x602ad9e4694cba71ULL,
    0xde38dd39e2c3d79eULL, 0xf53cbb938d0bbfeeULL, 0xd54b2195f6c125ceULL, 0x5e23c98677eb1456ULL,
    0xd0d8d02d4ad266beULL, 0x632980a8ce81a956ULL, 0x0df77c883cce9386ULL, 0xf4563e33535785faULL,
    0x9d81378cfe4eba76ULL, 0x808fa88b55e25db6ULL, 0xe7682f3f0831639eULL

};

// The xor comes before the multiplication, which wraps modulo 2^64; the stored digests hold only
// for this order and these two constants.
std::uint64_t Fnv1a(const Bytes& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (auto b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

TEST(BarBuilder, AtTheDefaultChoicesEveryBarIsTodaysBeatFileByteForByte) {
    const auto lengths = metronome::BeatLengths();
    // Stops the test on a mismatch, since the loop uses the same index for the 39 digests.
    ASSERT_EQ(lengths.size(), 39U);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const Bytes bar = metronome::BuildBarWave(lengths[i], Bar{});
        // 44 is the header: 12 bytes of RIFF and WAVE, 24 of "fmt " and 8 before the data. One
        // sample takes one byte, so the rest equals the beat length.
        EXPECT_EQ(bar.size(), 44U + static_cast<std::size_t>(lengths[i]));
        EXPECT_EQ(Fnv1a(bar), kBeatFileDigests[i]) << "WAVE " << 252 + i;
    }
}

struct Expected {
    int frame;
    char kind;  // A accent, L lighter accent, B beat, s subdivision
};

// Turns a kind into the letter used in the tables. Beat leaves the switch and shares the final
// return, so a value outside the enumeration would read as 'B' too.
char Letter(ClickKind kind) {
    switch (kind) {
        case ClickKind::Accent:
            return 'A';
        case ClickKind::LightAccent:
            return 'L';
        case ClickKind::Subdivision:
            return 's';
        case ClickKind::Beat:
            break;
    }
    return 'B';
}

TEST(BarBuilder, ClicksFallAtTheirExactSamplesWithTheirAccents) {
    struct Case {
        // Samples from one beat to the next at 8000 per second. The layout alone is tested here
        // and nothing is rendered, so beats of 10 samples, far shorter than a click, will do.
        int beatLength;
        Bar bar;
        int length;
        std::vector<Expected> onsets;
    };
    // The bar's length is the beat length times the meter's beats: 3 * 4804 = 14412 in 3/4.
    // Without a meter the bar is a single beat and its first click is a plain 'B', not an accent.
    // In 6/8, 9/8 and 12/8 each group of three after the first opens with 'L'.
    const Case cases[] = {
        {4804, {kMeterNone, 1}, 4804, {{0, 'B'}}},
        // round(4804/3) = 1601, round(2*4804/3) = 3203
        {4804, {kMeterNone, 3}, 4804, {{0, 'B'}, {1601, 's'}, {3203, 's'}}},
        {2308, {kMeterNone, 4}, 2308, {{0, 'B'}, {577, 's'}, {1154, 's'}, {1731, 's'}}},
        // round(2402/4) = 600.5 goes up, round(3*2402/4) = 1801.5 too
        {2402, {kMeterNone, 4}, 2402, {{0, 'B'}, {601, 's'}, {1201, 's'}, {1802, 's'}}},
        {4804, {k34, 1}, 14412, {{0, 'A'}, {4804, 'B'}, {9608, 'B'}}},
        {3002,
         {k44, 2},
         12008,
         {{0, 'A'},
          {1501, 's'},
          {3002, 'B'},
          {4503, 's'},
          {6004, 'B'},
          {7505, 's'},
          {9006, 'B'},
          {10507, 's'}}},
        {1000, {k54, 1}, 5000, {{0, 'A'}, {1000, 'B'}, {2000, 'B'}, {3000, 'B'}, {4000, 'B'}}},
        {2000,
         {k68, 1},
         12000,
         {{0, 'A'}, {2000, 'B'}, {4000, 'B'}, {6000, 'L'}, {8000, 'B'}, {10000, 'B'}}},
        {100,
         {k98, 1},
         900,
         {{0, 'A'},
          {100, 'B'},
          {200, 'B'},
          {300, 'L'},
          {400, 'B'},
          {500, 'B'},
          {600, 'L'},
          {700, 'B'},
          {800, 'B'}}},
        {10, {k128, 2}, 120, {{0, 'A'},   {5, 's'},   {10, 'B'},  {15, 's'}, {20, 'B'},
                              {25, 's'},  {30, 'L'},  {35, 's'},  {40, 'B'}, {45, 's'},
                              {50, 'B'},  {55, 's'},  {60, 'L'},  {65, 's'}, {70, 'B'},
                              {75, 's'},  {80, 'B'},  {85, 's'},  {90, 'L'}, {95, 's'},
                              {100, 'B'}, {105, 's'}, {110, 'B'}, {115, 's'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(metronome::kMeters[static_cast<std::size_t>(c.bar.meter)].text) +
                     " x" + std::to_string(c.bar.subdivisions) + " at " +
                     std::to_string(c.beatLength));
        const auto pattern = metronome::LayOutBar(c.beatLength, c.bar);
        EXPECT_EQ(pattern.length, c.length);
        // Must stop the case when the counts differ, because the loop below indexes both lists by
        // the expected count.
        ASSERT_EQ(pattern.onsets.size(), c.onsets.size());
        for (std::size_t i = 0; i < c.onsets.size(); ++i) {
            EXPECT_EQ(pattern.onsets[i].frame, c.onsets[i].frame) << "click " << i;
            EXPECT_EQ(Letter(pattern.onsets[i].kind), c.onsets[i].kind) << "click " << i;
        }
    }
}

// Loudness as heard on the onset: the deepest swing from the centre.
int Peak(const Bytes& click) {
    // Measured in both directions from 128. The reference click reaches down to 30 and up to 177,
    // so its peak is 98, from the downward swing.
    int peak = 0;
    for (auto v : click) peak = std::max(peak, std::abs(v - 128));
    return peak;
}

// Sign changes about the centre within the burst: twice the pitch gives about twice as many
// per sample.
double CrossingsPerSample(const Bytes& click) {
    int crossings = 0;
    // 18 samples is the whole burst of a click an octave up and about half of the reference burst.
    // Equal windows make the rates comparable and keep the decay out of the count.
    const std::size_t burst = std::min<std::size_t>(click.size(), 18);
    for (std::size_t i = 1; i < burst; ++i)
        if ((click[i] >= 128) != (click[i - 1] >= 128)) ++crossings;
    return crossings / static_cast<double>(burst);
}

TEST(BarBuilder, TheAccentIsHigherAndLouderTheSubdivisionSofterThanABeat) {
    using metronome::ShapeClick;
    // Copied into a vector so that it compares directly with what ShapeClick returns.
    const Bytes beat(metronome::Click().begin(), metronome::Click().end());
    EXPECT_EQ(ShapeClick({false, 1, 1, true}), beat) << "the rule gives the reference click";
    const Bytes accent = ShapeClick(metronome::kAccentClick);
    const Bytes light = ShapeClick(metronome::kLightAccentClick);
    const Bytes sub = ShapeClick(metronome::kSubdivisionClick);
    for (const Bytes* click : {&accent, &light, &sub}) {
        // The octave-up burst saves 17 samples: 18 + 513 = 531 with the decay, and 18 alone for
        // the subdivision.
        EXPECT_LT(click->size(), 548U);
        EXPECT_LT(click->front(), 130) << "each starts at its first sample";
        // The subdivision comes closest to this bound: 177 at half level becomes 153.
        EXPECT_GT(*std::max_element(click->begin(), click->end()), 150);
    }
    EXPECT_GT(*std::max_element(accent.begin(), accent.end()), 177);
    EXPECT_LT(*std::min_element(accent.begin(), accent.end()), 30);
    // Integer arithmetic: the accent's peak is 123, and the bound is 98 * 6 / 5 = 117.
    EXPECT_GT(Peak(accent), Peak(beat) * 6 / 5);
    EXPECT_EQ(Peak(light), Peak(beat));
    // Half of 98 is 49, below the bound of 58.
    EXPECT_LT(Peak(sub), Peak(beat) * 3 / 5);
    // The reference crosses the centre 3 times in its first 18 samples and the octave-up clicks 7
    // times, so 7 is held against 4.5. Scaling by level moves no sample across the centre, so all
    // three count alike.
    for (const Bytes* click : {&accent, &light, &sub})
        EXPECT_GT(CrossingsPerSample(*click), 1.5 * CrossingsPerSample(beat));
}

// The bar as rendered: every click whole from its onset (none runs into the next even at the
// densest choice), and silence between.
TEST(BarBuilder, RenderedBarsHoldEachClickWholeAndSilenceBetween) {
    struct Case {
        int beatLength;
        Bar bar;
    };
    // The first case is the tightest: the shortest beat in four parts puts clicks 577 samples
    // apart, more than the 548 of the longest click. The others take the longest beat and a bar
    // without subdivisions.
    for (const Case c : {Case{2308, {k128, 4}}, Case{11998, {k98, 3}}, Case{4804, {k44, 1}}}) {
        const auto pattern = metronome::LayOutBar(c.beatLength, c.bar);
        const Bytes samples = metronome::RenderBar(pattern);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(pattern.length));
        // End of the click before. It starts at 0, so for an onset at 0 the silence check covers
        // an empty range and passes.
        std::size_t end = 0;
        for (const auto& onset : pattern.onsets) {
            const auto at = static_cast<std::size_t>(onset.frame);
            EXPECT_TRUE(std::all_of(samples.begin() + static_cast<long>(end),
                                    samples.begin() + static_cast<long>(at),
                                    [](auto v) { return v == 128; }))
                << "silence before " << at;
            // The reference click, which stays in force for a plain beat; the other kinds replace
            // it.
            metronome::ClickRule rule{false, 1, 1, true};
            if (onset.kind == ClickKind::Accent) rule = metronome::kAccentClick;
            if (onset.kind == ClickKind::LightAccent) rule = metronome::kLightAccentClick;
            if (onset.kind == ClickKind::Subdivision) rule = metronome::kSubdivisionClick;
            const Bytes click = metronome::ShapeClick(rule);
            // Keeps the comparison below inside the buffer, and shows that the last click ends
            // within the bar and is not cut where the loop wraps.
            ASSERT_LE(at + click.size(), samples.size());
            EXPECT_TRUE(
                std::equal(click.begin(), click.end(), samples.begin() + static_cast<long>(at)))
                << "click at " << at;
            end = at + click.size();
        }
    }
}

// Looped at 48 kHz for many bars, every click of 4/4 with four per beat lands six device
// frames for each sample of its place in the bar.
TEST(BarBuilder, ALoopedBarKeepsEveryClickAtItsFrame) {
    // The shortest and the longest beat of the tempo list.
    for (int beatLength : {2308, 11998}) {
        const auto pattern = metronome::LayOutBar(beatLength, {k44, 4});
        const auto wave = metronome::DecodeWave(metronome::BuildBarWave(beatLength, {k44, 4}));
        ASSERT_TRUE(wave.has_value());
        metronome::LoopMixer mixer(48000);
        // The mixer gets a pointer, so the wave is declared before it and outlives it.
        mixer.Start(&*wave);
        ClickOnsets detector;
        std::vector<float> block(512 * 2);
        // A bar of the short beat has 9232 samples and one of the long beat 47992, so these counts
        // give about 46 and 24 seconds of sound.
        const int bars = beatLength == 2308 ? 40 : 4;
        const auto frames = static_cast<std::size_t>(6 * pattern.length * bars);
        // Mixes whole blocks, so the last may run past the final bar: 2215680 frames at the short
        // beat take 4328 blocks and 256 frames more. The following bar's first click may then be
        // detected, hence "at least" in the count below.
        for (std::size_t done = 0; done < frames; done += 512) {
            mixer.Mix(block.data(), 512, 2);
            detector.Feed(block.data(), 512, 2);
        }
        const auto& onsets = detector.Onsets();
        ASSERT_GE(onsets.size(), pattern.onsets.size() * static_cast<std::size_t>(bars));
        // The detector marks a click's first deep dip, a fixed few frames into each kind.
        std::map<ClickKind, long long> dip;
        for (std::size_t i = 0; i < pattern.onsets.size() * static_cast<std::size_t>(bars); ++i) {
            const auto bar = static_cast<long long>(i / pattern.onsets.size());
            const auto& onset = pattern.onsets[i % pattern.onsets.size()];
            // Distance from the ideal frame to the detected one; 6 is 48000 / 8000. At the short
            // beat the second click of the second bar is due at 6 * (9232 + 577) = 58854.
            const long long offset =
                static_cast<long long>(onsets[i]) - 6 * (bar * pattern.length + onset.frame);
            // emplace keeps an entry that exists, so the first click of each kind sets the offset
            // and every later one must equal it. A loop that gained or lost even one frame per bar
            // would fail from the second bar on.
            const auto [known, fresh] = dip.emplace(onset.kind, offset);
            ASSERT_EQ(offset, known->second) << beatLength << ", click " << i;
            // Equal offsets alone would also pass if every click were shifted alike; this bounds
            // the shift to less than 60 frames, 10 samples of the bar.
            ASSERT_TRUE(offset >= 0 && offset < 60) << offset;
        }
    }
}

}  // namespace
