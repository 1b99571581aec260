// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Notes.h"

namespace notation {

// Order of a chord: by diatonic index, then pitch, both as unsigned bytes.
int CompareNotes(const TNote& a, const TNote& b);

// The chord trainer's answer sheet: owned notes kept sorted, with the heads of
// seconds (and of a note and its altered form) stepping aside.
class TChord {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(NoteList.size()); }
    TNote& NoteAt(std::int32_t index) { return *NoteList[static_cast<std::size_t>(index)]; }
    const TNote& NoteAt(std::int32_t index) const {
        return *NoteList[static_cast<std::size_t>(index)];
    }

    void Arrange();
    void Add(const TNote& note);
    void Delete(std::int32_t index);
    void Clear();
    std::int32_t IndexOfDiatonic(const TNote& note) const;
    std::int32_t IndexOfPitch(std::int32_t pitch) const;

    void Draw(std::int32_t x, Canvas& canvas, std::int32_t topLineY, std::int32_t topLineDiatonic);

private:
    std::vector<std::unique_ptr<TNote>> NoteList;
};

}  // namespace notation
