// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Notes.h"

namespace interval {

// Accusative, as the object of the task sentence.
inline constexpr std::array<const char*, 8> StepIntervalNames = {
    "приму", "секунду", "терцию", "кварту", "квинту", "сексту", "септиму", "октаву"};

inline constexpr std::array<const char*, 13> SemitoneIntervalNames = {
    "приму",        "малую секунду",   "большую секунду", "малую терцию", "большую терцию",
    "кварту",       "тритон",          "квинту",          "малую сексту", "большую сексту",
    "малую септиму", "большую септиму", "октаву"};

// Step count of the minor, major or perfect interval of each size. The tritone's 3.5
// matches no step count, so it is always named augmented fourth or diminished fifth.
inline constexpr std::array<double, 13> StepsBySemitones = {0, 1, 1, 2, 2, 3, 3.5,
                                                            4, 5, 5, 6, 6, 7};
inline constexpr std::array<std::uint8_t, 8> MinSemitonesBySteps = {0, 1, 3, 5, 7, 8, 10, 12};
inline constexpr std::array<std::uint8_t, 8> MaxSemitonesBySteps = {0, 2, 4, 5, 7, 9, 11, 12};

inline constexpr const char* TaskOpening = "Указать от данного звука ";
inline constexpr const char* UpWord = " вверх";
inline constexpr const char* DownWord = " вниз";
inline constexpr const char* ErrorOpening = "Ошибка. Вы указали ";
inline constexpr const char* OctavesPhrase = " плюс пару-тройку октав.";

// Step difference d, semitone difference p and quality q (0 minor/major/perfect,
// +n augmented n times, -n diminished n times) of one note measured from another.
struct Interval {
    int Steps = 0;
    int Semitones = 0;
    int Quality = 0;
};

// "увеличеную", "дважды уменьшеную", ...: for q in -4..4 without 0; empty otherwise.
std::string QualityWord(int q);

// Takes whole octaves (7 steps and 12 semitones each) off a pair more than 7 steps apart,
// leaving |Steps| mod 7 as the step-size check does, and rates what is left.
Interval WithinOctave(int d, int p);

// Steps and semitones of other measured from given, from their one-byte pitches and
// diatonic indexes. A pair more than 7 steps apart keeps its full d and p and is given
// the quality of the interval left after taking whole octaves off.
Interval ClassifyInterval(const notation::TNote& given, const notation::TNote& other);

// " вверх", " вниз", or nothing for a unison.
std::string DirectionWord(int d);

// Name of an interval as the texts give it: the size when q is 0, else the quality word
// and the step name, or the step name alone when q is beyond the words. A pair more than
// 7 steps apart is named by what is left within the octave; the caller adds the phrase.
std::string IntervalName(const Interval& interval);

}  // namespace interval
