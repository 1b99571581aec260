// SPDX-License-Identifier: GPL-3.0-or-later
#include "Intervals.h"

#include <cassert>
#include <cstdlib>

namespace interval {

namespace {

// Zero counts as downward.
int SignOf(int x) { return x > 0 ? 1 : -1; }

// |d| is at most 7 here, the reach of the tables.
int IntervalQuality(int d, int p) {
    assert(std::abs(d) <= 7);
    const auto steps = static_cast<std::size_t>(std::abs(d));
    const int semitones = std::abs(p);
    if (semitones <= 12 &&
        StepsBySemitones[static_cast<std::size_t>(semitones)] == static_cast<double>(steps) &&
        SignOf(p) == SignOf(d))
        return 0;
    if (d == 0) return semitones;  // an altered unison counts as augmented either way
    if (SignOf(p) == SignOf(d)) {
        if (semitones > MinSemitonesBySteps[steps]) return semitones - MaxSemitonesBySteps[steps];
        return semitones - MinSemitonesBySteps[steps];
    }
    return -semitones - MinSemitonesBySteps[steps];
}

}  // namespace

std::string QualityWord(int q) {
    static constexpr std::array<const char*, 5> times = {"", "", "дважды ", "трижды ",
                                                         "четырежды "};
    const int n = std::abs(q);
    if (n < 1 || n > 4) return {};
    return std::string(times[static_cast<std::size_t>(n)]) +
           (q > 0 ? "увеличеную" : "уменьшеную");
}

Interval WithinOctave(int d, int p) {
    // As the step-size check counts: steps mod 7, so a note two or more whole octaves away
    // is a unison in both modes, not an octave in one of them.
    if (std::abs(d) > 7) {
        const int octaves = std::abs(d) / 7;
        const int sign = d > 0 ? 1 : -1;
        d -= sign * 7 * octaves;
        p -= sign * 12 * octaves;
    }
    return {d, p, IntervalQuality(d, p)};
}

Interval ClassifyInterval(const notation::TNote& given, const notation::TNote& other) {
    const int d = other.Diatonic() - given.Diatonic();
    const int p = other.Pitch() - given.Pitch();
    return {d, p, WithinOctave(d, p).Quality};
}

std::string DirectionWord(int d) {
    if (d < 0) return DownWord;
    if (d > 0) return UpWord;
    return {};
}

std::string IntervalName(const Interval& named) {
    const Interval interval =
        std::abs(named.Steps) > 7 ? WithinOctave(named.Steps, named.Semitones) : named;
    const auto steps = static_cast<std::size_t>(std::abs(interval.Steps));
    const int semitones = std::abs(interval.Semitones);
    if (interval.Quality == 0 && semitones <= 12)
        return SemitoneIntervalNames[static_cast<std::size_t>(semitones)];
    const std::string word = QualityWord(interval.Quality);
    if (word.empty()) return StepIntervalNames[steps];
    return word + " " + StepIntervalNames[steps];
}

}  // namespace interval
