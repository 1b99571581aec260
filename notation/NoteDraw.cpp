// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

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
    // Stored before the clip test, so the fields are up to date even for a note that is not drawn.
    X = x;
    TopLineY = topLineY;
    TopLineDiatonic = topLineDiatonic;
    ShowName = showName;

    const int d = int{octave_} * 7 + int{step_};
    // A note on the top line gives c = -1, putting the head's top row 7 rows above that line.
    const int c = topLineDiatonic - d - 1;
    const int y = topLineY + 7 * c;

    // Only the head's top row decides whether anything is drawn.
    const Rect clip = canvas.ClipRect();
    if (clip.Bottom < y || clip.Top > y) return;

    const DrawSettings& settings = GetDrawSettings();
    // With no sprites set, every pointer is null: heads and accidentals are skipped, while ledger
    // lines and the label still appear.
    static const SpriteStore noSprites;
    const SpriteStore& sprites = settings.Sprites != nullptr ? *settings.Sprites : noSprites;

    const int headX = x + ShiftWidth * Shift;
    DrawLedgerLines(canvas, headX, c);

    CopySprite(canvas, headX, y, IsGiven ? sprites.Image1 : sprites.Image3);

    // Accidentals and the label keep to the unshifted column.
    if (accidental_ != 0 || ShowNatural) {
        // SetAccidental keeps the value in -2..2, so the index stays in 0..4. ShowNatural matters
        // only at 0, where it brings in BCar; otherwise the accidental's own sprite is drawn.
        const AccidentalPlace& place = AccidentalPlaces[static_cast<std::size_t>(accidental_ + 2)];
        CopySprite(canvas, x + place.OffsetX, y + place.OffsetY, sprites.*place.Sprite);
    }

    if (showName) {
        const auto position = static_cast<std::uint8_t>(d);
        // Pitch of the natural note, so the label ignores the accidental. Position 45 gives 90 - 3
        // - HalfStepCount(34) = 87 - 10 = 77, an F.
        const auto pitch = static_cast<std::uint8_t>(
            2 * int{position} - 3 - HalfStepCount(static_cast<std::uint8_t>(position - 11)));
        if (settings.TransparentLabel) canvas.SetBackgroundMode(BackgroundMode::Transparent);
        canvas.TextRect(Rect{x + 30, y, x + 100, y + 50}, NoteName(pitch));
    }
}

void TChord::Draw(std::int32_t x, Canvas& canvas, std::int32_t topLineY,
                  std::int32_t topLineDiatonic) {
    // Passing false also resets each note's ShowName.
    for (const auto& note : NoteList) note->Draw(x, canvas, topLineY, topLineDiatonic, false);
}

}  // namespace notation
