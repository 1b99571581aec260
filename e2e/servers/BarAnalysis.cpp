// SPDX-License-Identifier: GPL-3.0-or-later
#include "BarAnalysis.h"

#include <algorithm>
#include <cmath>

#include "LoopMixer.h"
#include "SoundAnalysis.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace servers {

// Mixes one bar's wave and pairs the marks found with the laid-out clicks by index. A wave that
// doesn't decode or a differing click count gives an empty bar, which FollowBars rejects, so a
// kind is never pinned to the wrong mark.
HeardBar RenderedBar(int beatLength, const metronome::Bar& bar) {
    const auto pattern = metronome::LayOutBar(beatLength, bar);
    const auto wave = metronome::DecodeWave(metronome::BuildBarWave(beatLength, bar));
    HeardBar heard;
    if (!wave) return heard;
    heard.frames = kFramesPerBeatSample * static_cast<std::uint64_t>(pattern.length);
    metronome::LoopMixer mixer(48000);
    mixer.Start(&*wave);
    std::vector<float> left(heard.frames);
    mixer.Mix(left.data(), left.size(), 1);
    const auto onsets = FindOnsets(left);
    if (onsets.size() != pattern.onsets.size()) return {};
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        heard.at.push_back(onsets[i] - onsets[0]);
        heard.kinds.push_back(pattern.onsets[i].kind);
    }
    return heard;
}

char Letter(metronome::ClickKind kind) {
    switch (kind) {
        case metronome::ClickKind::Accent:
            return 'A';
        case metronome::ClickKind::LightAccent:
            return 'L';
        case metronome::ClickKind::Subdivision:
            return 's';
        case metronome::ClickKind::Beat:
            break;
    }
    return 'B';
}

char KindHeard(const std::vector<float>& left, std::uint64_t onset) {
    // The loops below read from onset - 12 to onset + 239, so a mark nearer either end can't be
    // judged.
    if (onset < 12 || onset + 240 > left.size()) return '?';
    // The mark is the first deep dip, a few samples into the burst: its first 17 samples of
    // 8 kHz lie within these 2 ms. The reference burst changes sign 3 times there, one an
    // octave up 7 times.
    int crossings = 0;
    for (std::uint64_t i = onset - 11; i < onset + 90; ++i)
        if ((left[i] >= 0.0F) != (left[i - 1] >= 0.0F)) ++crossings;
    float peak = 0;
    for (std::uint64_t i = onset - 12; i < onset + 240; ++i)
        peak = std::max(peak, std::fabs(left[i]));
    // Five is midway between the 3 and 7 crossings.
    const bool high = crossings >= 5;
    // Swings of 123, 98 and 49 steps of 128.
    if (peak > 0.87F) return high ? 'A' : '?';
    // The swings are about 0.96, 0.77 and 0.38, and each limit lies between two of them. A soft
    // click at the low pitch matches no kind.
    if (peak < 0.57F) return high && peak > 0.25F ? 's' : '?';
    return high ? 'L' : 'B';
}

namespace {

// Frames from a downbeat to the j-th click after it, counting on over the bar lines.
std::uint64_t Place(const HeardBar& bar, std::size_t j) {
    // The division must come first, to count whole bars. With 4 clicks 24000 frames apart in a bar
    // of 96000, j = 5 gives 1 * 96000 + 24000 = 120000.
    return j / bar.at.size() * bar.frames + bar.at[j % bar.at.size()];
}

}  // namespace

BarsHeard FollowBars(const std::vector<float>& left, const std::vector<std::uint64_t>& onsets,
                     std::size_t from, const HeardBar& bar, bool firstMayBeCut, std::size_t to) {
    BarsHeard heard;
    const std::size_t n = bar.at.size();
    to = std::min(to, onsets.size());
    // An empty bar stops here, before Place would divide by its size.
    if (n < 2 || from + 2 >= to) {
        heard.text = "too few clicks to follow a bar\n";
        heard.faults.push_back(from < onsets.size() ? onsets[from] : 0);
        return heard;
    }
    // The phase that puts the most clicks after the first where the bar has them.
    std::size_t bestFit = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Anchored on the second click, since the first may be cut. If the subtraction wraps below
        // zero, adding Place wraps it back, so the comparisons still hold.
        const std::uint64_t base = onsets[from + 1] - Place(bar, k + 1);
        std::size_t fit = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            if (onsets[i] == base + Place(bar, k + i - from)) ++fit;
        // On a tie the lowest phase stays, as when evenly spaced clicks fit every phase alike.
        if (fit > bestFit) {
            bestFit = fit;
            heard.phase = k;
        }
    }
    heard.downbeat = onsets[from + 1] - Place(bar, heard.phase + 1);
    const auto fault = [&](std::uint64_t frame, const std::string& what) {
        heard.faults.push_back(frame);
        // Every fault's frame is kept, but only the first six are described.
        if (heard.faults.size() <= 6)
            heard.text += "  frame " + std::to_string(frame) + ": " + what + "\n";
    };
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t j = heard.phase + i - from;
        // Counted from the downbeat, not the previous click: one late click is one fault, while a
        // dropped one shifts the pairing of those after it.
        const std::uint64_t expected = heard.downbeat + Place(bar, j);
        const char due = Letter(bar.kinds[j % n]);
        ++heard.clicks;
        if (i == from && firstMayBeCut) {
            // 1024 is added on the left because expected - 1024 could wrap in unsigned arithmetic.
            if (onsets[i] + 1024 < expected || onsets[i] >= expected + kClickFrames)
                fault(onsets[i], "the first click, due at " + std::to_string(expected));
            continue;
        }
        // A misplaced click gets this one fault and its kind isn't judged.
        if (onsets[i] != expected) {
            fault(onsets[i],
                  std::string("'") + due + "' due at " + std::to_string(expected) + " (" +
                      std::to_string(static_cast<std::int64_t>(onsets[i] - expected)) + " frames)");
            continue;
        }
        const char kind = KindHeard(left, onsets[i]);
        if (kind != due) fault(onsets[i], std::string("heard '") + kind + "', '" + due + "' due");
    }
    return heard;
}

}  // namespace servers
