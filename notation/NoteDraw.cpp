// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <array>
#include <vector>

#include "Canvas.h"
#include "Chords.h"
#include "Notes.h"

namespace notation {

namespace {

// Ledger lines sit on fixed rows: the top and bottom lines of the staff pictures.
constexpr int TopLedgerRow = 70;
constexpr int BottomLedgerRow = 126;
// Two staff positions of 7 rows each.
constexpr int LineSpacing = 14;
constexpr int ShiftWidth = 20;

// Sprite is a pointer to member, so the table can be constant while the actual sprite store is
// looked up at each draw. The offsets count from the unshifted column and the head's top row.
struct AccidentalPlace {
    const Canvas* SpriteStore::*Sprite;
    int OffsetX;
    int OffsetY;
};

// Indexed by Accidental + 2.
constexpr std::array<AccidentalPlace, 5> AccidentalPlaces = {{
    {&SpriteStore::dFlat, -26, -15},
    {&SpriteStore::Flat, -14, -15},
    {&SpriteStore::BCar, -12, -10},
    {&SpriteStore::Sharp, -16, -10},
    {&SpriteStore::dSharp, -16, 1},
}};

// c counts positions downward, with -1 on the top line and 7 on the bottom one. From -2 to 8 no
// line is needed. The count includes the staff's own outer line: c = -3 gives (1 + 3) / 2 = 2
// lines, at rows 70 and 56, and c = 9 gives rows 126 and 140.
void DrawLedgerLines(Canvas& canvas, int headX, int c) {
    int count = 0;
    int row = 0;
    int step = 0;
    if (c < -2) {
        count = (1 - c) / 2;
        row = TopLedgerRow;
        step = -LineSpacing;
    } else if (c > 8) {
        count = (c - 5) / 2;
        row = BottomLedgerRow;
        step = LineSpacing;
    }
    for (int i = 0; i < count; ++i, row += step) {
        canvas.MoveTo(headX - 4, row);
        canvas.LineTo(headX + 26, row);
    }
}

// Leaves the canvas in And mode, even when the sprite is null and nothing is copied.
void CopySprite(Canvas& canvas, int x, int y, const Canvas* sprite) {
    canvas.SetCopyMode(CopyMode::And);
    if (sprite != nullptr) canvas.CopyFrom(x, y, *sprite);
}

}  // namespace

void TNote::Draw(std::int32_t x, Canvas& canvas, std::int32_t topLineY,
                 std::int32_t topLineDiatonic, bool showName) {
    X = x;
    TopLineY = topLineY;
    TopLineDiatonic = topLineDiatonic;
    ShowName = showName;

    const int d = int{octave_} * 7 + int{step_};
    const int c = topLineDiatonic - d - 1;
    const int y = topLineY + 7 * c;

    // Only the head's top row decides whether anything is drawn.
    const Rect clip = canvas.ClipRect();
    if (clip.Bottom < y || clip.Top > y) return;

    const DrawSettings& settings = GetDrawSettings();
    static const SpriteStore noSprites;
    const SpriteStore& sprites = settings.Sprites != nullptr ? *settings.Sprites : noSprites;

    const int headX = x + ShiftWidth * Shift;
    DrawLedgerLines(canvas, headX, c);

    CopySprite(canvas, headX, y, IsGiven ? sprites.Image1 : sprites.Image3);

    // Accidentals and the label keep to the unshifted column.
    if (accidental_ != 0 || ShowNatural) {
        const AccidentalPlace& place = AccidentalPlaces[static_cast<std::size_t>(accidental_ + 2)];
        CopySprite(canvas, x + place.OffsetX - AccidentalShift, y + place.OffsetY,
                   sprites.*place.Sprite);
    }

    if (showName) {
        const auto position = static_cast<std::uint8_t>(d);
        const auto pitch = static_cast<std::uint8_t>(
            2 * int{position} - 3 - HalfStepCount(static_cast<std::uint8_t>(position - 11)));
        if (settings.TransparentLabel) canvas.SetBackgroundMode(BackgroundMode::Transparent);
        canvas.TextRect(Rect{x + 30, y, x + 100, y + 50}, NoteName(pitch));
    }
}

namespace {

// Each sign's rows from the head's top row, and its columns from the note's x, as drawn.
struct SignExtent {
    int top, bottom, left, right;  // right and bottom excluded
};
SignExtent ExtentOf(const TNote& note) {
    static constexpr std::array<std::array<int, 2>, 5> sizes = {
        {{24, 32}, {12, 32}, {8, 35}, {15, 36}, {14, 13}}};  // width, height by accidental + 2
    const auto at = static_cast<std::size_t>(note.Accidental() + 2);
    const AccidentalPlace& place = AccidentalPlaces[at];
    const int y = -7 * int{note.Diatonic()} + place.OffsetY;
    return {y, y + sizes[at][1], place.OffsetX, place.OffsetX + sizes[at][0]};
}

constexpr int ColumnGap = 1;
// Rows two signs may share: their outermost rows are grey edge pixels, so sharps a sixth
// apart still share a column.
constexpr int SharedRows = 1;

// Chords of three notes keep all signs in the one column they always had; from four notes,
// where a second and three more signs crowd that column, the signs step left: each into the
// first column where it overlaps no sign, each column just left of the one before.
void PlaceAccidentals(const std::vector<std::unique_ptr<TNote>>& notes) {
    for (const auto& note : notes) note->AccidentalShift = 0;
    if (notes.size() < 4) return;
    // Outside in, as engravers place them: the top sign, the bottom one, the second from the
    // top, the second from the bottom...
    std::vector<std::size_t> order;
    for (std::size_t low = 0, high = notes.size(); low < high;) {
        order.push_back(--high);
        if (low < high) order.push_back(low++);
    }
    std::vector<std::vector<SignExtent>> columns;
    std::vector<std::size_t> columnOf(notes.size(), 0);
    for (std::size_t i : order) {
        if (notes[i]->Accidental() == 0) continue;
        const SignExtent sign = ExtentOf(*notes[i]);
        std::size_t c = 0;
        for (; c < columns.size(); ++c) {
            const bool free =
                std::all_of(columns[c].begin(), columns[c].end(), [&](const SignExtent& other) {
                    return sign.bottom - SharedRows <= other.top ||
                           other.bottom - SharedRows <= sign.top;
                });
            if (free) break;
        }
        if (c == columns.size()) columns.emplace_back();
        columns[c].push_back(sign);
        columnOf[i] = c;
    }
    // Each column's rightmost sign clears the leftmost sign of the column to its right.
    std::vector<int> shiftOf(columns.size(), 0);
    for (std::size_t c = 1; c < columns.size(); ++c) {
        int right = -1000;
        int left = 0;
        for (const SignExtent& sign : columns[c]) right = std::max(right, sign.right);
        for (const SignExtent& sign : columns[c - 1]) left = std::min(left, sign.left);
        shiftOf[c] = shiftOf[c - 1] + right - left + ColumnGap;
    }
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i]->Accidental() != 0) notes[i]->AccidentalShift = shiftOf[columnOf[i]];
}

}  // namespace

void TChord::Draw(std::int32_t x, Canvas& canvas, std::int32_t topLineY,
                  std::int32_t topLineDiatonic) {
    PlaceAccidentals(NoteList);
    for (const auto& note : NoteList) note->Draw(x, canvas, topLineY, topLineDiatonic, false);
}

}  // namespace notation
