// SPDX-License-Identifier: GPL-3.0-or-later
// Looping as the audio callback does it: exact periods, switching and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "ClickOnsets.h"
#include "LoopMixer.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

using metronome::DecodedWave;
using metronome::LoopMixer;

constexpr std::size_t kBlock = 512;

DecodedWave Decode(int number) {
    const auto bytes = metronome::BuildWave(number);
    auto wave = metronome::DecodeWave(bytes);
    EXPECT_TRUE(wave.has_value()) << number;
    return wave.value_or(DecodedWave{});
}

// Mono output of `frames` frames mixed in device-sized blocks (stereo, first channel kept).
std::vector<float> MixFrames(LoopMixer& mixer, std::size_t frames) {
    std::vector<float> mono;
    std::vector<float> block(kBlock * 2);
    while (mono.size() < frames) {
        mixer.Mix(block.data(), kBlock, 2);
        for (std::size_t i = 0; i < kBlock; ++i) mono.push_back(block[2 * i]);
    }
    mono.resize(frames);
    return mono;
}

std::vector<std::uint64_t> Onsets(const std::vector<float>& s) {
    ClickOnsets onsets;
    onsets.Feed(s.data(), s.size());
    return onsets.Onsets();
}

TEST(LoopMixer, EveryBeatRepeatsExactlySixTimesItsLengthAt48k) {
    for (int number = 252; number <= 290; ++number) {
        const DecodedWave wave = Decode(number);
        const std::size_t period = 6 * wave.samples.size();
        LoopMixer mixer(48000);
        mixer.Start(&wave);
        const auto out = MixFrames(mixer, 5 * period);
        ASSERT_EQ(out[0], wave.samples[0]) << "the first click starts whole at frame 0";
        const auto onsets = Onsets(out);
        ASSERT_EQ(onsets.size(), 5U) << number;
        for (std::size_t k = 1; k < onsets.size(); ++k) {
            EXPECT_EQ(onsets[k] - onsets[k - 1], period) << number << " beat " << k;
        }
        // Integer positions are the samples themselves.
        for (std::size_t k = 0; k < wave.samples.size(); k += 97) {
            EXPECT_EQ(out[period + 6 * k], wave.samples[k]) << number << " sample " << k;
        }
    }
}

TEST(LoopMixer, TenMinutesOfLoopingDoNotDrift) {
    struct Case {
        int deviceRate;
        int number;
    };
    for (const Case c : {Case{48000, 273}, Case{44100, 273}, Case{48000, 290}}) {
        const DecodedWave wave = Decode(c.number);
        LoopMixer mixer(c.deviceRate);
        mixer.Start(&wave);
        ClickOnsets detector;
        std::vector<float> block(kBlock * 2);
        const std::size_t frames = static_cast<std::size_t>(c.deviceRate) * 600;
        for (std::size_t done = 0; done < frames; done += kBlock) {
            mixer.Mix(block.data(), kBlock, 2);
            detector.Feed(block.data(), kBlock, 2);
        }
        const auto& onsets = detector.Onsets();
        const double period = static_cast<double>(wave.samples.size()) * c.deviceRate / 8000.0;
        ASSERT_EQ(onsets.size(),
                  static_cast<std::size_t>(std::ceil(static_cast<double>(frames) / period)));
        // Each onset stays within a frame of where an ideal clock puts it, the last one too.
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            const double ideal = static_cast<double>(onsets[0]) + static_cast<double>(k) * period;
            ASSERT_NEAR(static_cast<double>(onsets[k]), ideal, 1.0)
                << c.deviceRate << " Hz, WAVE " << c.number << ", beat " << k;
        }
    }
}

TEST(LoopMixer, ToneLoopsWithoutABreakInTheSquareWave) {
    const DecodedWave wave = Decode(291);
    LoopMixer mixer(48000);
    mixer.Start(&wave);
    const auto out = MixFrames(mixer, 48000 * 5);
    // Half-waves of 50 or 51 samples at 44100/s last 54.4 or 55.5 frames at 48000/s; a gap or
    // a restart at the loop's join would show as a shorter or longer one.
    std::size_t crossings = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if ((out[i] >= 0.0F) != (out[i - 1] >= 0.0F)) {
            if (crossings > 0) {
                EXPECT_GE(i - last, 54U) << "at frame " << i;
                EXPECT_LE(i - last, 56U) << "at frame " << i;
            }
            ++crossings;
            last = i;
        }
    }
    // 439.998 Hz for 5 s.
    EXPECT_NEAR(static_cast<double>(crossings), 2 * 439.998 * 5, 2.0);
}

TEST(LoopMixer, RequestsTakeEffectAtTheNextBufferFromTheFirstSample) {
    const DecodedWave slow = Decode(252);
    const DecodedWave fast = Decode(290);
    LoopMixer mixer(48000);
    const auto freshFast = [&] {
        LoopMixer fresh(48000);
        fresh.Start(&fast);
        return MixFrames(fresh, 4 * kBlock);
    }();

    EXPECT_EQ(MixFrames(mixer, kBlock), std::vector<float>(kBlock, 0.0F)) << "silent at first";
    mixer.Start(&slow);
    MixFrames(mixer, 3 * kBlock + 0);
    // Stop and start right after each other: no silent buffer between the two sounds.
    mixer.Stop();
    mixer.Start(&fast);
    EXPECT_EQ(MixFrames(mixer, 4 * kBlock), freshFast);

    // Asking again for the sound that plays restarts it.
    mixer.Stop();
    mixer.Start(&fast);
    EXPECT_EQ(MixFrames(mixer, 4 * kBlock), freshFast);

    mixer.Stop();
    EXPECT_EQ(MixFrames(mixer, 2 * kBlock), std::vector<float>(2 * kBlock, 0.0F));
    EXPECT_EQ(mixer.FramesMixed(), 14 * kBlock);
}

// The window's thread asking for loop after loop, each made just before it is asked for, while
// the audio thread mixes: every buffer plays a whole loop, the latest asked for or a later one,
// and the last request is what plays in the end. Run under ThreadSanitizer, a request that does
// not release the wave it points to is reported.
TEST(LoopMixer, TwoThreadsSwitchingLoopsPlayTheLatestWholeWave) {
    constexpr int kRequests = 20'000;
    LoopMixer mixer(48000);
    std::vector<std::unique_ptr<DecodedWave>> waves;
    waves.reserve(kRequests);
    std::atomic<bool> asked{false};
    std::atomic<int> lastLevel{0};
    bool rising = true;
    bool whole = true;
    std::thread audio([&] {
        std::vector<float> block(kBlock * 2);
        int level = 0;
        while (!asked.load() || level != kRequests) {
            mixer.Mix(block.data(), kBlock, 2);
            // Wave k holds only the value k: a buffer of one value is one wave, whole.
            const float first = block[0];
            for (const float sample : block) whole = whole && sample == first;
            const int now = static_cast<int>(first);
            rising = rising && now >= level;
            level = now;
            lastLevel.store(level, std::memory_order_relaxed);
        }
    });
    for (int k = 1; k <= kRequests; ++k) {
        waves.push_back(std::make_unique<DecodedWave>(
            DecodedWave{8000, std::vector<float>(64, static_cast<float>(k))}));
        mixer.Start(waves.back().get());
        if (k % 64 == 0) std::this_thread::yield();
    }
    asked.store(true);
    audio.join();
    EXPECT_TRUE(rising) << "an older loop came back after a newer one";
    EXPECT_TRUE(whole) << "a buffer mixed two loops";
    EXPECT_EQ(lastLevel.load(), kRequests);
}

}  // namespace
