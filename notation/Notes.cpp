// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notes.h"

namespace notation {

// Black keys share the name of the natural below: 61 % 12 is 1, which gives index 1, "До".
std::string NoteName(std::uint8_t p) {
    return NoteNames[PitchClassNameIndex[p % 12]];
}

// Going up from G, the third and sixth seconds (B to C, E to F) are the half steps, so an octave
// adds two: d = 10 gives 2 + 1 = 3.
std::int32_t HalfStepCount(std::uint8_t d) {
    const int q = d / 7;
    const int r = d % 7;
    return 2 * q + (r >= 3 ? 1 : 0) + (r == 6 ? 1 : 0);
}

void TNote::SetAccidental(std::int32_t value) {
    if (value >= -2 && value <= 2) accidental_ = value;
}

std::uint8_t TNote::Pitch() const {
    // The accidental enters as its low byte: C flat in octave 0 is 255.
    const unsigned sum = octave_ * 12u + StepSemitones[step_] + static_cast<unsigned>(accidental_);
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::uint8_t TNote::Diatonic() const {
    return static_cast<std::uint8_t>((octave_ * 7u + step_) & 0xFFu);
}

// Leaves the accidental as it was. 45 becomes octave 6, step 3, which is pitch 77 when natural.
void TNote::SetDiatonic(std::uint8_t d) {
    octave_ = static_cast<std::uint8_t>(d / 7);
    step_ = static_cast<std::uint8_t>(d % 7);
}

// True means the key was recognised, even when SetAccidental ignored the step past a double
// accidental.
bool ApplyAccidentalKey(TNote& note, char32_t key) {
    switch (key) {
        case U'*': note.ShowNatural = !note.ShowNatural; return true;
        case U'+': note.SetAccidental(note.Accidental() + 1); return true;
        case U'-': note.SetAccidental(note.Accidental() - 1); return true;
        default: return false;
    }
}

// Octave 5 holds pitch 60, hence the minus one; octave 0 prints as -1.
std::string SpelledName(const TNote& note) {
    static constexpr std::array<const char*, 5> signs = {"𝄫", "♭", "", "♯", "𝄪"};
    return std::string(NoteNames[static_cast<std::size_t>(note.Step() % 7) + 1]) +
           signs[static_cast<std::size_t>(note.Accidental() + 2)] +
           std::to_string(int{note.Octave()} - 1);
}

}  // namespace notation
