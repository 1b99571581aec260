// SPDX-License-Identifier: GPL-3.0-or-later
#include "Chords.h"

#include <algorithm>
#include <cstdlib>

namespace notation {

// The written step outranks the sound: C sharp and D flat of one octave share a pitch, yet C sharp
// sorts first.
int CompareNotes(const TNote& a, const TNote& b) {
    if (a.Diatonic() != b.Diatonic()) return int{a.Diatonic()} - int{b.Diatonic()};
    return int{a.Pitch()} - int{b.Pitch()};
}

// Needs at least one note, because front() is undefined on an empty list.
void TChord::Arrange() {
    std::sort(NoteList.begin(), NoteList.end(),
              [](const auto& a, const auto& b) { return CompareNotes(*a, *b) < 0; });
    NoteList.front()->Shift = 0;
    for (std::size_t i = 1; i < NoteList.size(); ++i) {
        const int gap = int{NoteList[i]->Diatonic()} - int{NoteList[i - 1]->Diatonic()};
        // Within a step of its neighbour a head takes the other column, so C, D, E get shifts 0,
        // 1, 0. A wider gap returns to column 0.
        NoteList[i]->Shift = std::abs(gap) <= 1 ? std::abs(NoteList[i - 1]->Shift - 1) : 0;
    }
}

void TChord::Add(const TNote& note) {
    // ShowNatural, the drawing fields and Shift are deliberately not copied.
    auto copy = std::make_unique<TNote>();
    copy->X = note.X;
    copy->SetStep(note.Step());
    copy->SetOctave(note.Octave());
    copy->SetAccidental(note.Accidental());
    copy->IsGiven = note.IsGiven;
    NoteList.push_back(std::move(copy));
    // Sorting can move other notes too, so an index obtained before the call may now name a
    // different one.
    Arrange();
}

// The index must lie in 0..Count() - 1. Removing a note can change the shifts of those left.
void TChord::Delete(std::int32_t index) {
    NoteList.erase(NoteList.begin() + index);
    if (!NoteList.empty()) Arrange();
}

void TChord::Clear() {
    NoteList.clear();
}

// If a note and its altered form share the step, the lower one is found.
std::int32_t TChord::IndexOfDiatonic(const TNote& note) const {
    for (std::int32_t i = 0; i < Count(); ++i)
        if (NoteAt(i).Diatonic() == note.Diatonic()) return i;
    return -1;
}

std::int32_t TChord::IndexOfPitch(std::int32_t pitch) const {
    for (std::int32_t i = 0; i < Count(); ++i)
        if (std::int32_t{NoteAt(i).Pitch()} == pitch) return i;
    return -1;
}

}  // namespace notation
