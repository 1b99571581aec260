// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ClickOnsets.h"

namespace servers {

// Measures a recording, held as one channel of float samples, and reports clicks, gaps and attacks
// as frame numbers counted from the start of that buffer. The onsets found here are what
// CheckIntervals and BrokenClicks take; the other functions scan the samples themselves.
// PitchArrives and FirstAttackOf compare PowerAt over windows, and both attack finders run one
// shared template with different ratios and confirmations. Nothing is kept between calls.
std::vector<std::uint64_t> FindOnsets(const std::vector<float>& left, std::uint64_t first) {
    ClickOnsets detector;
    if (first < left.size()) detector.Feed(left.data() + first, left.size() - first);
    std::vector<std::uint64_t> onsets = detector.Onsets();
    for (auto& onset : onsets) onset += first;
    return onsets;
}

BeatTiming CheckIntervals(const std::vector<std::uint64_t>& onsets, std::uint64_t period,
                          std::size_t from, std::size_t to) {
    BeatTiming timing;
    to = std::min(to, onsets.size());
    // An interval needs two onsets, so the first one compared ends at `from` + 1, and fewer than
    // two onsets give no intervals.
    for (std::size_t i = from + 1; i < to; ++i) {
        // With a period of 13848, onsets at 100 and 14204 are 14104 apart, a difference of +256:
        // late.
        const auto difference = static_cast<std::int64_t>(onsets[i] - onsets[i - 1]) -
                                static_cast<std::int64_t>(period);
        ++timing.intervals;
        if (difference == 0) continue;
        ++(difference > 0 ? timing.late : timing.early);
        // One beat that is 6 frames early counts twice, as -6 and then +6 on the next interval.
        // Strictly greater keeps the first of equals, so worst stays -6.
        if (std::abs(difference) > std::abs(timing.worst)) timing.worst = difference;
        if (timing.late + timing.early <= 5) {
            timing.faults += "  beat " + std::to_string(i) + " at frame " +
                             std::to_string(onsets[i]) + ": " +
                             (difference > 0 ? "+" : "") + std::to_string(difference) + " frames\n";
        }
    }
    return timing;
}

std::vector<std::uint64_t> BrokenClicks(const std::vector<float>& left,
                                        const std::vector<std::uint64_t>& onsets,
                                        float tolerance) {
    std::vector<std::uint64_t> broken;
    std::vector<std::uint64_t> whole;
    for (const std::uint64_t onset : onsets) {
        // A click cut off by the end of the recording lacks frames for the median, so it is
        // neither used for the reference nor judged.
        if (onset + kClickFrames <= left.size()) whole.push_back(onset);
    }
    if (whole.empty()) return broken;
    std::vector<float> reference(kClickFrames);
    std::vector<float> column(whole.size());
    for (std::size_t i = 0; i < kClickFrames; ++i) {
        for (std::size_t k = 0; k < whole.size(); ++k) column[k] = left[whole[k] + i];
        // For an even count this is the upper of the two middle values: index 2 of 4.
        const auto middle = column.begin() + static_cast<std::ptrdiff_t>(column.size() / 2);
        std::nth_element(column.begin(), middle, column.end());
        reference[i] = *middle;
    }
    for (const std::uint64_t onset : onsets) {
        // Relies on ascending onsets: once one click runs past the end, so do those after it.
        if (onset + kClickFrames > left.size()) break;
        for (std::size_t i = 0; i < kClickFrames; ++i) {
            if (std::fabs(left[onset + i] - reference[i]) > tolerance) {
                broken.push_back(onset);
                break;
            }
        }
    }
    return broken;
}

std::vector<Run> SilentRuns(const std::vector<float>& left, std::uint64_t from, std::uint64_t to,
                            std::uint64_t minFrames) {
    std::vector<Run> runs;
    to = std::min<std::uint64_t>(to, left.size());
    std::uint64_t start = from;
    // Goes one step past the last frame, so that a run lasting until `to` is closed too; the `i <
    // to` test keeps that step from reading a sample.
    for (std::uint64_t i = from; i <= to; ++i) {
        if (i < to && left[i] == 0.0F) continue;
        // Zeros in 12000 to 12129 end at i = 12130, which gives start 12000 and length 130.
        if (i - start >= minFrames) runs.push_back({start, i - start});
        start = i + 1;
    }
    return runs;
}

std::vector<std::uint64_t> EnvelopeBreaks(const std::vector<float>& left, std::uint64_t from,
                                          std::uint64_t to) {
    constexpr std::uint64_t kWindow = 120;
    to = std::min<std::uint64_t>(to, left.size());
    std::vector<float> peaks;
    for (std::uint64_t at = from; at + kWindow <= to; at += kWindow) {
        float peak = 0;
        for (std::uint64_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::fabs(left[i]));
        peaks.push_back(peak);
    }
    std::vector<std::uint64_t> breaks;
    // The first and last windows serve only as neighbours. Written as w + 1 < size, the test also
    // holds when there are no peaks, where size - 1 would wrap.
    for (std::size_t w = 1; w + 1 < peaks.size(); ++w) {
        // After a peak of 0.5, the window must stay below 0.025 and the next exceed 0.125. A hole
        // that silences two whole windows is not reported here, as neither has loud windows on
        // both sides.
        if (peaks[w] < peaks[w - 1] / 20 && peaks[w + 1] > peaks[w - 1] / 4)
            breaks.push_back(from + w * kWindow);
    }
    return breaks;
}

std::optional<std::uint64_t> FirstSound(const std::vector<float>& left, std::uint64_t from,
                                        float threshold) {
    for (std::uint64_t i = from; i < left.size(); ++i)
        if (std::fabs(left[i]) > threshold) return i;
    return std::nullopt;
}

double PowerAt(const std::vector<float>& left, std::uint64_t from, std::uint64_t to, double hz) {
    to = std::min<std::uint64_t>(to, left.size());
    // Also keeps the division at the end from dividing by zero.
    if (from >= to) return 0.0;
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
    double prev = 0.0;
    double prev2 = 0.0;
    for (std::uint64_t i = from; i < to; ++i) {
        const double cur = left[i] + coeff * prev - prev2;
        prev2 = prev;
        prev = cur;
    }
    // For a steady tone this still grows with the window's length, so compare only windows of
    // equal length.
    return (prev * prev + prev2 * prev2 - coeff * prev * prev2) / static_cast<double>(to - from);
}

std::optional<std::uint64_t> PitchArrives(const std::vector<float>& left, std::uint64_t from,
                                          double hz) {
    constexpr std::uint64_t kWindow = 480;
    // Without 100 ms of history there is nothing to compare with, and `from - 4800` would wrap.
    if (from < 4800) return std::nullopt;
    double before = 0.0;
    for (std::uint64_t at = from - 4800; at + kWindow <= from; at += kWindow / 2)
        before = std::max(before, PowerAt(left, at, at + kWindow, hz));
    // The frame returned is the window's start; the pitch itself may begin later inside it. After
    // pure silence the limit is 1e-9, not zero.
    for (std::uint64_t at = from; at + kWindow <= left.size(); at += kWindow / 2)
        if (PowerAt(left, at, at + kWindow, hz) > 20.0 * before + 1e-9) return at;
    return std::nullopt;
}

namespace {

template <typename Confirmed>
std::optional<std::uint64_t> Attack(const std::vector<float>& left, std::uint64_t from,
                                    float ratio, Confirmed confirmed) {
    // The 20 ms before leave out the last 5, where the attack itself may be rising.
    constexpr std::uint64_t kBefore = 1200;
    // Serves twice: as the stretch left out of the level before, and as the furthest the start is
    // moved back.
    constexpr std::uint64_t kRise = 240;
    // Starting at kBefore or later keeps `i - kBefore` from wrapping.
    for (std::uint64_t i = std::max(from, kBefore); i < left.size(); ++i) {
        const float level = std::fabs(left[i]);
        if (level <= 0.1F) continue;
        float before = 0.0F;
        for (std::uint64_t j = i - kBefore; j < i - kRise; ++j) before = std::max(before, std::fabs(left[j]));
        // The confirmation runs last because it may be costly; a refused frame only moves the
        // search on to the next.
        if (level <= ratio * before || !confirmed(i)) continue;
        // Back to where it first rose above what rang before it.
        // By the peak of each millisecond, so a zero crossing inside the attack does not stop it.
        const auto peakBefore = [&left](std::uint64_t at) {
            float peak = 0.0F;
            for (std::uint64_t j = at - 48; j < at; ++j) peak = std::max(peak, std::fabs(left[j]));
            return peak;
        };
        // Moves back in 48-frame steps, at most five, so the result can lie up to 240 frames
        // before `from`.
        std::uint64_t start = i;
        while (start > i - kRise && peakBefore(start) > 1.5F * before) start -= 48;
        return start;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> FirstAttack(const std::vector<float>& left, std::uint64_t from) {
    return Attack(left, from, 2.5F, [](std::uint64_t) { return true; });
}

std::optional<std::uint64_t> FirstAttackOf(const std::vector<float>& left, std::uint64_t from,
                                           double hz) {
    constexpr std::uint64_t kWindow = 960;
    return Attack(left, from, 1.5F, [&](std::uint64_t i) {
        // An attack in the last 20 ms is not confirmed, since the window after it must be whole to
        // compare with the one before.
        if (i < kWindow + 240 || i + kWindow > left.size()) return false;
        return PowerAt(left, i, i + kWindow, hz) > 4.0 * PowerAt(left, i - 240 - kWindow, i - 240, hz);
    });
}

// Lists the first five runs, one per line, and gives an empty text for none.
std::string DescribeRuns(const std::vector<Run>& runs) {
    std::string text;
    for (std::size_t i = 0; i < runs.size() && i < 5; ++i)
        text += "  " + std::to_string(runs[i].length) + " silent frames at " +
                std::to_string(runs[i].start) + "\n";
    return text;
}

}  // namespace servers
