// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace notation {

class Canvas;

// Russian solfège names, 1-based by step + 1 as the tables below index them.
inline constexpr std::array<const char*, 8> NoteNames = {"",   "До",   "Ре", "Ми",
                                                         "Фа", "Соль", "Ля", "Си"};
inline constexpr std::array<std::uint8_t, 7> StepSemitones = {0, 2, 4, 5, 7, 9, 11};
inline constexpr std::array<std::uint8_t, 12> PitchClassNameIndex = {1, 1, 2, 2, 3, 4,
                                                                     4, 5, 5, 6, 6, 7};
// The step a pitch class is written on when the trainers spell a pitch: black keys
// on the step below with a sharp, except pitch class 10, which is B flat.
inline constexpr std::array<std::uint8_t, 12> SemitoneStep = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6};

// Bare name of the pitch class of p; meant for natural pitches.
std::string NoteName(std::uint8_t p);

class TNote;
// A written note as a musician reads it, with its accidental and octave number (middle C
// is До4): "Ми♭4", "Фа𝄪3". What the trainers keep of a given note or an answer.
std::string SpelledName(const TNote& note);

// Half-step seconds among d diatonic steps upward from a G.
std::int32_t HalfStepCount(std::uint8_t d);

// A written note: step, octave and accidental, plus where it was last drawn.
// Pitch and diatonic index are kept in one byte and wrap, as the trainers expect.
class TNote {
public:
    std::uint8_t Step() const { return step_; }
    std::uint8_t Octave() const { return octave_; }
    std::int32_t Accidental() const { return accidental_; }

    void SetStep(std::uint8_t value) { step_ = value; }
    void SetOctave(std::uint8_t value) { octave_ = value; }
    // Values outside -2..2 are ignored; this is what stops "+" and "-" at double accidentals.
    void SetAccidental(std::int32_t value);

    std::uint8_t Pitch() const;
    std::uint8_t Diatonic() const;
    void SetDiatonic(std::uint8_t d);

    void Draw(std::int32_t x, Canvas& canvas, std::int32_t topLineY, std::int32_t topLineDiatonic,
              bool showName);

    bool IsGiven = false;
    std::int32_t X = 0;
    std::int32_t TopLineY = 0;
    std::int32_t TopLineDiatonic = 0;
    bool ShowName = false;
    bool ShowNatural = false;
    std::int32_t Shift = 0;
    // Pixels the accidental stands left of its own place: TChord::Draw sets it to keep the
    // signs of a chord of four notes apart.
    std::int32_t AccidentalShift = 0;

private:
    std::uint8_t step_ = 0;
    std::uint8_t octave_ = 0;
    std::int32_t accidental_ = 0;
};

// The trainers' accidental keys on the cursor note: "+" raises, "-" lowers (stopping at the
// double accidentals), "*" toggles the natural sign. False for any other key.
bool ApplyAccidentalKey(TNote& note, char32_t key);

}  // namespace notation
