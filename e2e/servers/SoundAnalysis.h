// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace servers {

// Device frames at 48 kHz for one sample of the metronome's 8 kHz beat files.
constexpr std::uint64_t kFramesPerBeatSample = 6;
// The click's 548 samples, at 48 kHz.
constexpr std::size_t kClickFrames = 548 * kFramesPerBeatSample;

// Click onsets in a recording: a frame below -0.25 with none in the 1000 frames before.
std::vector<std::uint64_t> FindOnsets(const std::vector<float>& left, std::uint64_t first = 0);

// How the intervals between successive onsets compare with one period.
struct BeatTiming {
    std::size_t intervals = 0;
    std::size_t late = 0;   // longer than the period
    std::size_t early = 0;  // shorter
    std::int64_t worst = 0; // largest difference from the period, in frames, signed
    std::string faults;     // the first few faults, for the failure message
};
BeatTiming CheckIntervals(const std::vector<std::uint64_t>& onsets, std::uint64_t period,
                          std::size_t from = 0, std::size_t to = SIZE_MAX);

// The onsets whose click differs from the usual one (each frame's median over all clicks) by
// more than `tolerance` in any of its frames: a click that broke up on the way. The median,
// not the first click, so that one broken click does not make all the others look broken.
std::vector<std::uint64_t> BrokenClicks(const std::vector<float>& left,
                                        const std::vector<std::uint64_t>& onsets,
                                        float tolerance = 1e-3F);

// Runs of digital silence of at least `minFrames` in [from, to): what a server puts in
// when a stream runs dry.
struct Run {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};
std::vector<Run> SilentRuns(const std::vector<float>& left, std::uint64_t from, std::uint64_t to,
                            std::uint64_t minFrames);
// Envelope breaks in [from, to): a 2.5 ms window whose peak drops below a twentieth of the
// window before, while the window after it is loud again.
std::vector<std::uint64_t> EnvelopeBreaks(const std::vector<float>& left, std::uint64_t from,
                                          std::uint64_t to);

// The first frame at or after `from` louder than `threshold`.
std::optional<std::uint64_t> FirstSound(const std::vector<float>& left, std::uint64_t from,
                                        float threshold = 1e-3F);

// The first attack at or after `from` over a sound that may still ring: a frame louder than
// 0.1 and than 2.5 times the loudest of the 20 ms before it, but for the last 5; the attack
// begins where the sound first rose above one and a half times that, in the 5 ms before.
std::optional<std::uint64_t> FirstAttack(const std::vector<float>& left, std::uint64_t from);

// A key played over one held, as a listener hears it: the sound grows (to more than 1.5 times
// the loudest of the 20 ms before) and the new key's pitch `hz` comes in with it (its energy in
// the 20 ms after at least four times that of the 20 ms before). A louder sustain, as in
// FluidR3's piano, leaves a new key less than the 2.5 times FirstAttack asks for.
std::optional<std::uint64_t> FirstAttackOf(const std::vector<float>& left, std::uint64_t from,
                                           double hz);

// Energy of one frequency over left[from, to) (Goertzel), per frame.
double PowerAt(const std::vector<float>& left, std::uint64_t from, std::uint64_t to, double hz);

// A pitch coming in over other sounds (a key over a chord): the first 10 ms window from `from`
// on where `hz` has twenty times the energy of any 10 ms window of the 100 ms before `from`
// (what the other sounds spread to that pitch varies from window to window).
std::optional<std::uint64_t> PitchArrives(const std::vector<float>& left, std::uint64_t from,
                                          double hz);

std::string DescribeRuns(const std::vector<Run>& runs);

}  // namespace servers
