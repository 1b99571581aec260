// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WaveDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the characters alone, with no terminator and no padding, so a tag such as "fmt " has to
// carry its own trailing space.
void Put(Bytes& b, const std::string& tag) {
    b.insert(b.end(), tag.begin(), tag.end());
}
// Low byte first, as WAVE files store numbers: 0x4000 becomes 00 40. Bits above the sixteenth are
// dropped.
void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The tests fill this by position, so {1, 2, 44100, 4, 16} means tag 1, stereo, 44100 frames a
// second, 4 bytes a frame, 16 bits. Reordering the fields would change those cases without a
// compile error. Nothing ties the values together, which lets a test build a contradictory header.
struct Fmt {
    unsigned tag = 1, channels = 1;
    std::uint32_t rate = 8000;
    unsigned blockAlign = 1, bits = 8;
};

Bytes FmtChunk(const Fmt& f) {
    Bytes b;
    Put(b, "fmt ");
    // Size of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2.
    Put32(b, 16);
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * f.blockAlign);
    Put16(b, f.blockAlign);
    Put16(b, f.bits);
    return b;
}

// The declared size is independent of the body, so a test can add a pad byte that is not counted
// (size 3, four bytes) or claim 100 bytes where three are present.
Bytes Chunk(const std::string& tag, const Bytes& body, std::uint32_t size) {
    Bytes b;
    Put(b, tag);
    Put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// Adds no pad byte: an odd body needs the three-argument form with the pad written out.
Bytes Chunk(const std::string& tag, const Bytes& body) {
    return Chunk(tag, body, static_cast<std::uint32_t>(body.size()));
}

Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body;
    Put(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    Put(b, "RIFF");
    // The RIFF size counts "WAVE" and the chunks, but not the eight bytes of tag and size in
    // front.
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(DecodeWave, ReadsPcmWhereverTheChunksLie) {
    // 8-bit unsigned, with an odd chunk and its pad byte before "fmt ".
    auto wave = metronome::DecodeWave(
        Riff({Chunk("junk", {1, 2, 3, 0}, 3), FmtChunk({}), Chunk("data", {128, 0, 255, 192})}));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->rate, 8000);
    // Unsigned 8-bit samples are centred on 128 and scaled by 128: 192 gives 64 / 128 = 0.5, and
    // 255 gives 127 / 128.
    EXPECT_EQ(wave->samples, (std::vector<float>{0.0F, -1.0F, 127 / 128.0F, 0.5F}));

    // 16-bit stereo, "data" before "fmt ", mixed down to mono.
    Bytes pcm;
    // Left and right alternate: 0x4000 and 0 average to (0.5 + 0) / 2 = 0.25, and two 0x8000 stay
    // at -1.
    for (unsigned v : {0x4000U, 0x0000U, 0x8000U, 0x8000U}) Put16(pcm, v);
    wave = metronome::DecodeWave(
        Riff({Chunk("data", pcm), FmtChunk({1, 2, 44100, 4, 16}), Chunk("LIST", {0, 0})}));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->rate, 44100);
    EXPECT_EQ(wave->samples, (std::vector<float>{0.25F, -1.0F}));

    // A data size beyond the file is cut to the whole frames present.
    wave = metronome::DecodeWave(
        Riff({FmtChunk({1, 1, 8000, 2, 16}), Chunk("data", {0, 0x40, 7}, 100)}));
    ASSERT_TRUE(wave);
    // Three bytes at two a frame hold one whole frame, 0x4000 / 32768 = 0.5; the stray 7 is
    // dropped.
    EXPECT_EQ(wave->samples, (std::vector<float>{0.5F}));
}

TEST(DecodeWave, RefusesWhatCannotBeLooped) {
    const Bytes data = Chunk("data", {1, 2, 3, 4});
    struct Case {
        const char* what;
        Bytes file;
    };
    // A valid file but for its first byte, so the refusal can only come from the tag.
    Bytes notRiff = Riff({FmtChunk({}), data});
    notRiff[0] = 'X';
    // The declared size matches the body; the chunk simply ends after tag and channels, before the
    // rate.
    Bytes shortFmt = Chunk("fmt ", {1, 0, 1, 0}, 4);
    const Case cases[] = {
        {"empty file", {}},
        {"not RIFF", notRiff},
        {"no fmt", Riff({data})},
        {"no data", Riff({FmtChunk({})})},
        {"empty data", Riff({FmtChunk({}), Chunk("data", {})})},
        {"less than one frame", Riff({FmtChunk({1, 2, 8000, 4, 16}), Chunk("data", {1, 2})})},
        {"compressed", Riff({FmtChunk({2, 1, 8000, 1, 8}), data})},
        {"24-bit", Riff({FmtChunk({1, 1, 8000, 3, 24}), data})},
        {"no channels", Riff({FmtChunk({1, 0, 8000, 0, 8}), data})},
        {"rate 0", Riff({FmtChunk({1, 1, 0, 1, 8}), data})},
        {"block align wrong", Riff({FmtChunk({1, 2, 8000, 1, 8}), data})},
        {"fmt too short", Riff({shortFmt, data})},
        {"header cut", Bytes{'R', 'I', 'F', 'F', 0, 0}},
    };
    for (const Case& c : cases) EXPECT_FALSE(metronome::DecodeWave(c.file)) << c.what;
}

}  // namespace
