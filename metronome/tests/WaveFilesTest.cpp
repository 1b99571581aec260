// SPDX-License-Identifier: GPL-3.0-or-later
// The built WAVE files, byte for byte, as the sound player loops them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "WaveBuilder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the whole file, header included, so offsets in the tests count from "RIFF" and samples
// begin at byte 44.
Bytes ReadWave(int number) {
    return metronome::BuildWave(number);
}

// Reads four bytes, lowest first, going from the highest index down: 40 1F 00 00 (hex) gives
// 0x1F40 = 8000. Testing `i-- > 0` ends the loop without the unsigned index wrapping. The caller
// must make sure that at + 4 bytes exist.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = v << 8U | b[at + i];
    return v;
}
unsigned U16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned>(b[at]) | static_cast<unsigned>(b[at + 1]) << 8U;
}
// Chunk tags have no terminating zero, so the length of four is given.
std::string Tag(const Bytes& b, std::size_t at) {
    return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// Holds the header values that differ between the beat files and the tone; those common to both
// are written out in ExpectHeader.
struct Header {
    std::uint32_t rate, bytesPerSecond;
    unsigned blockAlign, bits;
    std::uint32_t dataSize;
};

// The 44 bytes are 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data chunk's tag
// and size. A failing ASSERT leaves only this function, so a caller that reads on must check for
// itself.
void ExpectHeader(const Bytes& b, const Header& h) {
    ASSERT_GE(b.size(), 44U);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    // The RIFF size leaves out its own field and the tag before it, 8 bytes together.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "fmt ");
    // A 16-byte format chunk, format 1 (plain PCM), one channel.
    EXPECT_EQ(U32(b, 16), 16U);
    EXPECT_EQ(U16(b, 20), 1U);
    EXPECT_EQ(U16(b, 22), 1U);
    EXPECT_EQ(U32(b, 24), h.rate);
    EXPECT_EQ(U32(b, 28), h.bytesPerSecond);
    EXPECT_EQ(U16(b, 32), h.blockAlign);
    EXPECT_EQ(U16(b, 34), h.bits);
    EXPECT_EQ(Tag(b, 36), "data");
    EXPECT_EQ(U32(b, 40), h.dataSize);
    EXPECT_EQ(h.dataSize % 2, 0U) << "an odd data chunk would need a pad byte";
    // Only the two chunks are written, so the file ends with the data.
    EXPECT_EQ(b.size(), 44 + h.dataSize);
}

// Resources 252..290: the listed number of samples at 8000/s for each tempo.
constexpr std::array<std::uint32_t, 39> kLengths = {
    11998, 11424, 10912, 10432, 10000, 9608, 9232, 8882, 8574, 8278, 8008, 7614, 7276,
    6956,  6668,  6320,  6000,  5718,  5452, 5220, 4994, 4804, 4616, 4444, 4284, 4138,
    4004,  3812,  3638,  3476,  3330,  3158, 3002, 2860, 2726, 2612, 2498, 2402, 2308};

// Builds the expected click from 35 single samples and a list of constant runs, which together
// fill indices 0 to 547.
std::array<std::uint8_t, 548> ReferenceClick() {
    std::array<std::uint8_t, 548> click{};
    const std::array<std::uint8_t, 35> burst = {
        127, 122, 122, 127, 78, 30,  30,  84,  129, 128, 128, 66, 30, 39,  32,  103, 144, 141,
        133, 56,  32,  37,  40, 128, 156, 155, 133, 44,  37,  34, 54, 156, 177, 165, 175};
    std::copy(burst.begin(), burst.end(), click.begin());
    struct Run {
        // Both ends are inclusive, so {500, 500, 128} is a single sample.
        int first, last, value;
    };
    const Run runs[] = {
        {35, 36, 177},   {37, 46, 175},   {47, 55, 173},   {56, 66, 172},   {67, 76, 170},
        {77, 86, 168},   {87, 95, 166},   {96, 104, 165},  {105, 113, 163}, {114, 121, 161},
        {122, 131, 160}, {132, 141, 158}, {142, 149, 156}, {150, 159, 155}, {160, 172, 153},
        {173, 185, 151}, {186, 205, 150}, {206, 227, 148}, {228, 246, 146}, {247, 262, 144},
        {263, 279, 143}, {280, 290, 141}, {291, 304, 139}, {305, 319, 138}, {320, 343, 136},
        {344, 397, 134}, {398, 426, 133}, {427, 446, 131}, {447, 466, 129}, {467, 497, 128},
        {498, 499, 127}, {500, 500, 128}, {501, 547, 127}};
    // The burst fills 0 to 34, so the runs have to begin at 35.
    int expectedFirst = 35;
    for (const Run& r : runs) {
        // Has to be EXPECT: the ASSERT macros return without a value, which a function returning
        // an array does not allow.
        EXPECT_EQ(r.first, expectedFirst) << "runs must cover the click without a hole";
        for (int i = r.first; i <= r.last; ++i)
            click[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.value);
        expectedFirst = r.last + 1;
    }
    return click;
}

// The length sets the tempo, since the file is looped: row 21 has 4804 samples, 4804 / 8000 =
// 0.6005 s, or about 100 beats a minute. Even the shortest file, 2308 samples, has room for the
// 548 of the click.
TEST(WaveFiles, BeatFilesHoldTheClickThenSilenceForExactlyOnePeriod) {
    const auto click = ReferenceClick();
    for (std::size_t i = 0; i < kLengths.size(); ++i) {
        const int number = 252 + static_cast<int>(i);
        SCOPED_TRACE("WAVE " + std::to_string(number));
        const Bytes b = ReadWave(number);
        ExpectHeader(b, {8000, 8000, 1, 8, kLengths[i]});
        // With a wrong header or size, the reads below could run past the end of the data.
        if (HasFailure()) return;
        EXPECT_TRUE(std::equal(click.begin(), click.end(), b.begin() + 44)) << "click differs";
        const auto firstAfterClick = b.begin() + 44 + 548;
        // In unsigned 8-bit sound the middle value 128 is silence, not 0.
        const auto notSilent =
            std::find_if(firstAfterClick, b.end(), [](auto v) { return v != 128; });
        EXPECT_EQ(notSilent, b.end()) << "sample " << (notSilent - b.begin() - 44) << " is not 128";
    }
}

// Checks the built bytes against plain numbers, without going through ReferenceClick.
TEST(WaveFiles, ClickHasTheStatedExtremes) {
    const Bytes b = ReadWave(256);
    const auto first = b.begin() + 44;
    EXPECT_EQ(*std::min_element(first, first + 548), 30);
    EXPECT_EQ(*std::max_element(first, first + 548), 177);
    for (int i : {5, 6, 12}) EXPECT_EQ(first[i], 30) << i;
    for (int i : {32, 35, 36}) EXPECT_EQ(first[i], 177) << i;
}

TEST(WaveFiles, ToneIs439CyclesOfASquareWaveJoiningWithoutABreak) {
    const Bytes b = ReadWave(291);
    ExpectHeader(b, {44100, 88200, 2, 16, 88000});
    ASSERT_EQ(b.size(), 44U + 88000U);
    std::vector<int> samples;
    // Two bytes make a sample, and the cast to 16 signed bits restores the sign: 0xEC2D is 60461
    // unsigned and -5075 signed.
    for (std::size_t at = 44; at < b.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(U16(b, at)));
    ASSERT_EQ(samples.size(), 44000U);

    // Sample n >= 1 is positive when ceil(880 n / 44100) - 1 is even.
    EXPECT_EQ(samples[0], 5075);
    for (int n = 1; n < 44000; ++n) {
        // Adding 44099 before the integer division rounds up. For n = 50 it gives 88099 / 44100 =
        // 1, so h = 0, positive; for n = 51, 88979 / 44100 = 2, so h = 1, negative. Sample 0 would
        // give h = -1 and is therefore checked apart.
        const int h = (880 * n + 44099) / 44100 - 1;
        const int expected = h % 2 == 0 ? 5075 : -5075;
        if (samples[static_cast<std::size_t>(n)] != expected) {
            FAIL() << "sample " << n << " is " << samples[static_cast<std::size_t>(n)];
        }
    }
    // The file ends negative and begins positive, so the loop's seam is an ordinary edge of the
    // wave.
    EXPECT_EQ(samples.back(), -5075);

    // Collects the lengths of runs of equal samples; the first starts at 1 because sample 0 is
    // already counted.
    std::vector<int> halfWaves{1};
    for (std::size_t n = 1; n < samples.size(); ++n) {
        if (samples[n] == samples[n - 1]) {
            ++halfWaves.back();
        } else {
            halfWaves.push_back(1);
        }
    }
    ASSERT_EQ(halfWaves.size(), 878U) << "439 positive and 439 negative half-waves";
    // The counts add up to the whole file: 100 * 51 + 778 * 50 = 44000.
    EXPECT_EQ(std::count(halfWaves.begin(), halfWaves.end(), 51), 100);
    EXPECT_EQ(std::count(halfWaves.begin(), halfWaves.end(), 50), 778);
    EXPECT_EQ(halfWaves.front(), 51);
    EXPECT_EQ(halfWaves.back(), 50);
    // A half-wave lasts 44100 / 880 = 50.11 samples, and each edge falls on the next whole sample.
    // Eight make 400.9, so 401; nine make 451.02, so 452, which gives the ninth half-wave 51
    // samples.
    const std::vector<int> firstEdges = {51, 101, 151, 201, 251, 301, 351, 401, 452, 502};
    int edge = 0;
    for (std::size_t k = 0; k < firstEdges.size(); ++k) {
        edge += halfWaves[k];
        EXPECT_EQ(edge, firstEdges[k]);
    }
}

}  // namespace
