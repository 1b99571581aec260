// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveBuilder.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "BarBuilder.h"

namespace metronome {

namespace {

// Builds RIFF WAVE files in memory from a few tables. A beat file's click is a literal burst
// followed by a run-length decay, expanded once and shared by reference; ShapeClick derives the
// other clicks from it. BuildWave is the entry by resource number: it turns the tone's samples
// into bytes itself and leaves a beat to BuildBarWave, with a length from the table. Wave puts the
// same 44-byte header before either kind of data.
constexpr std::array<int, kWaveCount - 1> kBeatLengths = {
    11998, 11424, 10912, 10432, 10000, 9608, 9232, 8882, 8574, 8278, 8008, 7614, 7276,
    6956,  6668,  6320,  6000,  5718,  5452, 5220, 4994, 4804, 4616, 4444, 4284, 4138,
    4004,  3812,  3638,  3476,  3330,  3158, 3002, 2860, 2726, 2612, 2498, 2402, 2308};

constexpr std::array<std::uint8_t, 35> kBurst = {
    127, 122, 122, 127, 78, 30,  30,  84,  129, 128, 128, 66, 30, 39,  32,  103, 144, 141,
    133, 56,  32,  37,  40, 128, 156, 155, 133, 44,  37,  34, 54, 156, 177, 165, 175};

// After the burst the click decays in runs of equal value: {last sample of the run, value}.
struct Run {
    // Inclusive index in the whole click; a run starts where the one before it ended, so entries
    // must stay in ascending order.
    int last;
    std::uint8_t value;
};
// The first run fills samples 35 and 36, directly after the burst. The last must end at 547,
// kClickLength - 1: a sample left unfilled would stay 0, the deepest negative swing, not silence.
constexpr std::array<Run, 33> kDecay = {{
    {36, 177},  {46, 175},  {55, 173},  {66, 172},  {76, 170},  {86, 168},  {95, 166},
    {104, 165}, {113, 163}, {121, 161}, {131, 160}, {141, 158}, {149, 156}, {159, 155},
    {172, 153}, {185, 151}, {205, 150}, {227, 148}, {246, 146}, {262, 144}, {279, 143},
    {290, 141}, {304, 139}, {319, 138}, {343, 136}, {397, 134}, {426, 133}, {446, 131},
    {466, 129}, {497, 128}, {499, 127}, {500, 128}, {547, 127},
}};

std::array<std::uint8_t, kClickLength> MakeClick() {
    std::array<std::uint8_t, kClickLength> click{};
    std::copy(kBurst.begin(), kBurst.end(), click.begin());
    int next = static_cast<int>(kBurst.size());
    for (const Run& run : kDecay) {
        for (; next <= run.last; ++next) click[static_cast<std::size_t>(next)] = run.value;
    }
    return click;
}

class Writer {
  public:
    void Tag(std::string_view tag) {
        for (char c : tag) bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    // Least significant byte first, as RIFF requires on every host: 8000 (0x1F40) goes out as 40
    // 1F.
    void U16(unsigned v) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> Wave(int rate, int bits, std::span<const std::uint8_t> data) {
    const auto blockAlign = static_cast<unsigned>(bits / 8);
    const auto dataSize = static_cast<std::uint32_t>(data.size());
    Writer w;
    w.Tag("RIFF");
    // The RIFF size excludes its own tag and size field: "WAVE", two 8-byte chunk headers, the
    // 16-byte format and the data, so 8 less than the file.
    w.U32(4 + 8 + 16 + 8 + dataSize);
    w.Tag("WAVE");
    w.Tag("fmt ");
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(1);  // mono
    w.U32(static_cast<std::uint32_t>(rate));
    w.U32(static_cast<std::uint32_t>(rate) * blockAlign);
    w.U16(blockAlign);
    w.U16(static_cast<unsigned>(bits));
    w.Tag("data");
    w.U32(dataSize);
    w.Bytes().insert(w.Bytes().end(), data.begin(), data.end());
    // Bytes() returns a reference, so without the move the whole file would be copied.
    return std::move(w.Bytes());
}

}  // namespace

std::span<const int> BeatLengths() {
    return kBeatLengths;
}

const std::array<std::uint8_t, kClickLength>& Click() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<std::uint8_t, kClickLength> click = MakeClick();
    return click;
}

std::vector<std::uint8_t> ShapeClick(const ClickRule& rule) {
    // With level 5/4, 177 gives d = 245 and scaled = 61, so 189; 30 gives -123, so 5. The clamp
    // matters only for levels beyond those.
    const auto scale = [&rule](int value) {
        const int d = (value - 128) * rule.levelNum;
        // Rounded half away from the centre, so a level of 1 keeps every sample.
        const int scaled = (2 * d + (d < 0 ? -rule.levelDen : rule.levelDen)) / (2 * rule.levelDen);
        return static_cast<std::uint8_t>(std::clamp(128 + scaled, 0, 255));
    };
    const auto& reference = Click();
    const int burst = static_cast<int>(kBurst.size());
    std::vector<std::uint8_t> click;
    // An octave up takes samples 0, 2, ... 34, so 18 in place of 35.
    for (int i = 0; i < burst; i += rule.octaveUp ? 2 : 1)
        click.push_back(scale(reference[static_cast<std::size_t>(i)]));
    if (rule.decay) {
        for (int i = burst; i < kClickLength; ++i)
            click.push_back(scale(reference[static_cast<std::size_t>(i)]));
    }
    return click;
}

std::vector<std::uint8_t> BeatWave(std::span<const std::uint8_t> samples) {
    return Wave(kBeatRate, 8, samples);
}

std::vector<std::int16_t> ToneSamples() {
    // Half-wave k ends at sample floor((k + 1) * 44100 / 880); even half-waves are positive.
    std::vector<std::int16_t> samples;
    samples.reserve(kToneLength);
    for (int k = 0; samples.size() < static_cast<std::size_t>(kToneLength); ++k) {
        // Inclusive: the first half-wave ends at 50 and has 51 samples, the second at 100 and has
        // 50. Taking each end from k keeps rounding from adding up; the 878th ends at 43999,
        // exactly kToneLength samples.
        const int end = (k + 1) * kToneRate / 880;
        const std::int16_t level = k % 2 == 0 ? kToneLevel : static_cast<std::int16_t>(-kToneLevel);
        while (static_cast<int>(samples.size()) <= end) samples.push_back(level);
    }
    return samples;
}

std::vector<std::uint8_t> BuildWave(int resourceNumber) {
    if (resourceNumber == kToneWave) {
        std::vector<std::uint8_t> data;
        for (std::int16_t s : ToneSamples()) {
            const auto u = static_cast<std::uint16_t>(s);
            data.push_back(static_cast<std::uint8_t>(u & 0xFF));
            data.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        return Wave(kToneRate, 16, data);
    }
    // The tone has returned by now, so 252..290 remain and index the 39 lengths from 0 to 38.
    if (resourceNumber < kFirstWave || resourceNumber >= kToneWave) return {};
    // A beat file is the bar of one beat.
    return BuildBarWave(kBeatLengths[static_cast<std::size_t>(resourceNumber - kFirstWave)], Bar{});
}

}  // namespace metronome
