// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveDecoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace metronome {

namespace {

// Reads low byte first and does not check the range: the caller makes sure that four bytes exist
// at this offset.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

unsigned U16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<unsigned>(b[at]) | static_cast<unsigned>(b[at + 1]) << 8;
}

bool IsTag(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    return std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

struct Format {
    unsigned channels = 0;
    std::uint32_t rate = 0;
    unsigned bits = 0;
    unsigned blockAlign = 0;
};

}  // namespace

// Walks the chunk list once, accepting "fmt " and "data" in either order and skipping other
// chunks, then converts the data after both have been found.
std::optional<DecodedWave> DecodeWave(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || !IsTag(file, 0, "RIFF") || !IsTag(file, 8, "WAVE")) return {};
    // A RIFF size beyond the file is tolerated: chunks are only read as far as bytes exist.
    std::optional<Format> format;
    std::span<const std::uint8_t> data;
    bool haveData = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = U32(file, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = file.size() - body;
        if (IsTag(file, at, "fmt ")) {
            if (size < 16 || available < 16) return {};
            Format f{U16(file, body + 2), U32(file, body + 4), U16(file, body + 14),
                     U16(file, body + 12)};
            // The block size check also rules out zero, which the division into frames below
            // relies on, and the rate limit keeps the later conversion to int in range.
            if (U16(file, body) != 1 || f.channels == 0 || f.rate == 0 || f.rate > 1'000'000 ||
                (f.bits != 8 && f.bits != 16) || f.blockAlign != f.channels * f.bits / 8) {
                return {};
            }
            format = f;
        } else if (IsTag(file, at, "data") && !haveData) {
            // The first "data" chunk counts; its size is clipped to the bytes present, so a
            // truncated file still yields its sound.
            data = file.subspan(body, std::min<std::size_t>(size, available));
            haveData = true;
        }
        // Leaving here keeps the offset from moving past the end of the file.
        if (size > available) break;
        // Chunks start at even offsets: a size of 5 is followed by one pad byte, so the walk moves
        // on by 6.
        at = body + size + (size & 1U);
    }
    if (!format || !haveData) return {};

    // Rounds down, so an incomplete last frame is dropped.
    const std::size_t frames = data.size() / format->blockAlign;
    if (frames == 0) return {};
    DecodedWave wave;
    wave.rate = static_cast<int>(format->rate);
    wave.samples.resize(frames);
    const std::size_t width = format->bits / 8;
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < format->channels; ++c) {
            const std::size_t at = (i * format->channels + c) * width;
            if (width == 1) {
                // Maps 0 to -1, 128 to 0 and 255 to about 0.992.
                sum += static_cast<float>(static_cast<int>(data[at]) - 128) / 128.0F;
            } else {
                // The cast restores the sign: 0xEC2D reads as -5075.
                const auto v = static_cast<std::int16_t>(U16(data, at));
                sum += static_cast<float>(v) / 32768.0F;
            }
        }
        // Averaging rather than adding keeps the mixed sample within -1..1.
        wave.samples[i] = sum / static_cast<float>(format->channels);
    }
    return wave;
}

}  // namespace metronome
