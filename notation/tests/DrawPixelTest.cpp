// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "Chords.h"
#include "ImageDiff.h"
#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"

namespace notation {
using notation_test::ChangedArea;

namespace {

// Draws notes and chords through QImageCanvas onto real staff pictures and compares every pixel
// with a picture built independently. Expected starts from the clean staff and adds sprites and
// ledger lines by plain pixel arithmetic, so a mismatch points at the drawing code or the canvas.
// The fixture installs program-wide draw settings before each test and resets them afterwards,
// because Draw takes its sprites from there and not from an argument. The last two tests leave
// notes aside and check the canvas's own line and copy rules on tiny pictures.
constexpr int BassTop = 33;
// A staff is identified by the position on its top line, which lies on row 70. One position is 7
// pixels and a head starts 7 above its own row, so head top = 70 + 7 * (top - position) - 7.
constexpr int TrebleTop = 45;
constexpr QRgb Black = 0xFF000000u;
constexpr QRgb White = 0xFFFFFFFFu;
constexpr QRgb Red = 0xFFFF0000u;

// The position has to fit in a byte: the cast would wrap a value outside 0 to 255.
TNote NoteAt(int diatonic, int accidental = 0) {
    TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    return note;
}

// The cast is unchecked, so the sprite must be a non-null QImageCanvas, as those from Sprites()
// are.
QImage SpriteImage(const Canvas* sprite) {
    return static_cast<const QImageCanvas*>(sprite)->Image();
}

// What a drawing should look like, built pixel by pixel from the clean picture.
class Expected {
  public:
    explicit Expected(QImage clean) : image_(std::move(clean)) {}

    // A bitwise AND per pixel: white in the sprite keeps the picture, black wins over everything.
    // x and y may be negative or run past the edge; such pixels are skipped, which gives the
    // clipping expected of the canvas.
    Expected& And(const Canvas* sprite, int x, int y) {
        const QImage s = SpriteImage(sprite);
        for (int sy = 0; sy < s.height(); ++sy)
            for (int sx = 0; sx < s.width(); ++sx)
                if (image_.valid(x + sx, y + sy))
                    image_.setPixel(x + sx, y + sy, image_.pixel(x + sx, y + sy) & s.pixel(sx, sy));
        return *this;
    }
    // A ledger line: 30 pixels from left - 4 of the head.
    Expected& Ledger(int headX, int row) {
        // For a head at 90 this fills columns 86 to 115: 4 pixels left of the 23 wide head and 3
        // right of it.
        for (int x = headX - 4; x < headX + 26; ++x)
            if (image_.valid(x, row)) image_.setPixel(x, row, Black);
        return *this;
    }
    const QImage& Image() const { return image_; }

  private:
    QImage image_;
};

// Where two pictures differ, as "x,y" of the first difference, or "same".
std::string FirstDifference(const QImage& a, const QImage& b) {
    // Rows are scanned first, so the topmost difference is reported. Both pictures must have the
    // same size, since only the bounds of a are used.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return std::to_string(x) + "," + std::to_string(y);
    return "same";
}

class DrawPixelTest : public ::testing::Test {
  protected:
    DrawPixelTest() : bass_(BassStaffPicture()), treble_(TrebleStaffPicture()) {
        SetDrawSettings(DrawSettings{&Sprites(), true});
    }
    // The settings outlive the fixture, so they go back to their defaults for whichever test runs
    // next.
    ~DrawPixelTest() override { SetDrawSettings(DrawSettings{}); }

    // Built on first use and kept until the program ends. The draw settings hold only a pointer to
    // the store, so it must not die with a single test.
    static const SpriteStore& Sprites() {
        static const SpriteSet set;
        return set.Store(true);
    }
    // Any value other than BassTop selects the treble picture.
    const QImage& Clean(int topDiatonic) const { return topDiatonic == BassTop ? bass_ : treble_; }

    QImage bass_;
    QImage treble_;
};

TEST_F(DrawPixelTest, HeadsAndLedgerLinesOnBothStaves) {
    struct Case {
        int topDiatonic, diatonic, headTop;
        std::vector<int> ledgerRows;
    };
    // Middle C on the bass staff: 70 + 7 * (33 - 35) - 7 = 49. Its ledger rows include 70, the
    // staff's own top line, which is drawn over again. Spaces next to the staff (top + 1, top - 9)
    // get no ledger line.
    const Case cases[] = {
        {BassTop, BassTop, 63, {}},
        {BassTop, 35, 49, {70, 56}},  // middle C
        {TrebleTop, 35, 133, {126, 140}},
        {BassTop, BassTop + 1, 56, {}},
        {BassTop, BassTop - 9, 126, {}},
        {BassTop, BassTop + 2, 49, {70, 56}},
        {TrebleTop, TrebleTop - 10, 133, {126, 140}},
        {TrebleTop, TrebleTop + 9, 0, {70, 56, 42, 28, 14}},
        {BassTop, BassTop - 21, 210, {126, 140, 154, 168, 182, 196, 210}},
    };
    for (const Case& c : cases) {
        QImage picture = Clean(c.topDiatonic);
        QImageCanvas canvas(picture);
        TNote note = NoteAt(c.diatonic);
        note.Draw(90, canvas, 70, c.topDiatonic, false);

        Expected expected(Clean(c.topDiatonic));
        for (const int row : c.ledgerRows) expected.Ledger(90, row);
        expected.And(Sprites().Image3, 90, c.headTop);
        EXPECT_EQ(FirstDifference(picture, expected.Image()), "same")
            << "position " << c.diatonic << " on " << c.topDiatonic;
    }
}

// Skipping has to be complete, not just clipping: a head at -7 would still show its lower rows,
// and its label box would reach well into the picture. The sharp and the label are switched on so
// that they are covered too.
TEST_F(DrawPixelTest, NothingAtAllBeyondTheClipLimits) {
    for (const int diatonic : {BassTop + 10, BassTop - 22}) {  // head tops -7 and 217
        QImage picture = bass_;
        QImageCanvas canvas(picture);
        TNote note = NoteAt(diatonic, 1);
        note.Draw(90, canvas, 70, BassTop, true);
        EXPECT_EQ(FirstDifference(picture, bass_), "same") << "position " << diatonic;
    }
}

TEST_F(DrawPixelTest, AccidentalsAtTheirOffsetsAndClippedAtThePictureEdge) {
    const SpriteStore& s = Sprites();
    struct Case {
        int accidental;
        bool showNatural;
        const Canvas* sign;
        int dx, dy;
    };
    // dx and dy count from the note's x and its head top. The last two rows show that ShowNatural
    // matters only without an accidental: a plain note without it has no sign, and a flat stays a
    // flat with it.
    const Case cases[] = {
        {-2, false, s.dFlat, -26, -15}, {-1, false, s.Flat, -14, -15}, {0, true, s.BCar, -12, -10},
        {1, false, s.Sharp, -16, -10},  {2, false, s.dSharp, -16, 1},  {0, false, nullptr, 0, 0},
        {-1, true, s.Flat, -14, -15},
    };
    // x 8 puts the wider signs partly left of the picture; x 195 the head partly right of it.
    for (const int x : {8, 100, 195}) {
        for (const Case& c : cases) {
            QImage picture = treble_;
            QImageCanvas canvas(picture);
            TNote note = NoteAt(TrebleTop - 2, c.accidental);  // head top 77
            note.ShowNatural = c.showNatural;
            note.Draw(x, canvas, 70, TrebleTop, false);

            Expected expected(treble_);
            expected.And(s.Image3, x, 77);
            if (c.sign != nullptr) expected.And(c.sign, x + c.dx, 77 + c.dy);
            EXPECT_EQ(FirstDifference(picture, expected.Image()), "same")
                << "accidental " << c.accidental << " at x " << x;
        }
    }
}

TEST_F(DrawPixelTest, ShiftMovesHeadAndLedgerLinesButNotTheSign) {
    QImage picture = bass_;
    QImageCanvas canvas(picture);
    TNote note = NoteAt(35, -1);
    note.Shift = 1;
    note.Draw(104, canvas, 70, BassTop, false);

    // The shift adds 20 to the head and its ledger lines, 104 + 20 = 124, while the flat stays at
    // 104 - 14 = 90 and 49 - 15 = 34.
    const Expected expected = Expected(bass_)
                                  .Ledger(124, 70)
                                  .Ledger(124, 56)
                                  .And(Sprites().Image3, 124, 49)
                                  .And(Sprites().Flat, 90, 34);
    EXPECT_EQ(FirstDifference(picture, expected.Image()), "same");
}

TEST_F(DrawPixelTest, GivenHeadIsRedOnWhiteAndLeavesTheLineBlack) {
    QImage picture = bass_;
    QImageCanvas canvas(picture);
    TNote note = NoteAt(31);  // on the line of row 84, head top 77
    note.IsGiven = true;
    note.Draw(120, canvas, 70, BassTop, false);

    EXPECT_EQ(FirstDifference(picture, Expected(bass_).And(Sprites().Image1, 120, 77).Image()),
              "same");
    // The comparison above takes its colours from the sprite itself, so it would pass with a head
    // of another colour. Counting pure red within the head's 23 by 14 box ties the test to the
    // actual colour.
    int red = 0;
    for (int y = 77; y < 91; ++y)
        for (int x = 120; x < 143; ++x) red += picture.pixel(x, y) == Red;
    EXPECT_GT(red, 40);
    // Red AND black is black, so the staff line must show through the head. Column 131 is the
    // middle of the head, 120 + 11.
    for (int x = 0; x <= 207; ++x) EXPECT_NE(picture.pixel(x, 84), Red) << x;
    EXPECT_EQ(picture.pixel(131, 84), Black);
}

// Counts pixels that are neither white nor black in the label's box, and checks the label
// brought ink into its box and nowhere else.
struct LabelResult {
    QImage picture;
    // Bounding box of the pixels the label altered; empty if it altered none.
    QRect changed;
};

// Draws the same note with and without its label, so that head and staff cancel out and only the
// label's pixels differ. It replaces the program-wide settings, which the fixture's destructor
// resets.
LabelResult DrawLabelled(const QImage& clean, bool transparent, const SpriteStore& sprites) {
    SetDrawSettings(DrawSettings{&sprites, transparent});
    LabelResult result{clean, {}};
    QImage unlabelled = clean;
    {
        QImageCanvas canvas(result.picture);
        NoteAt(31).Draw(40, canvas, 70, BassTop, true);  // head top 77, "Фа"
        QImageCanvas plain(unlabelled);
        NoteAt(31).Draw(40, plain, 70, BassTop, false);
    }
    result.changed = ChangedArea(unlabelled, result.picture);
    return result;
}

TEST_F(DrawPixelTest, LabelIsWrittenInItsBoxInStaffColours) {
    for (const bool transparent : {false, true}) {
        const LabelResult r = DrawLabelled(bass_, transparent, Sprites());
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        ASSERT_FALSE(r.changed.isEmpty());
        // The box starts 30 right of the note's x, at the head top, and measures 70 by 50.
        EXPECT_TRUE(QRect(70, 77, 70, 50).contains(r.changed))
            << r.changed.x() << "," << r.changed.y();
        // The head ends at column 62, so this box holds only staff and text. Any grey pixel would
        // mean smoothed text.
        for (int y = 77; y < 127; ++y)
            for (int x = 70; x < 140; ++x) {
                const QRgb p = r.picture.pixel(x, y);
                ASSERT_TRUE(p == Black || p == White) << x << "," << y;
            }
        // The staff line of row 84 runs through the text: covered only by an opaque label.
        bool lineBroken = false;
        // One white pixel on the line's row is enough to show that the background was filled.
        for (int x = 70; x < 140; ++x) lineBroken |= r.picture.pixel(x, 84) == White;
        EXPECT_EQ(lineBroken, !transparent);
    }
}

TEST_F(DrawPixelTest, CanvasIsLeftInAndModeAfterDraw) {
    QImage picture = treble_;
    QImageCanvas canvas(picture);
    // Starting in Copy mode makes sure that And afterwards can only come from Draw.
    canvas.SetCopyMode(CopyMode::Copy);
    NoteAt(40).Draw(60, canvas, 70, TrebleTop, false);
    EXPECT_EQ(canvas.GetCopyMode(), CopyMode::And);
    // A later copy through the same canvas therefore keeps the staff lines.
    canvas.CopyFrom(0, 70, *Sprites().Image3);
    EXPECT_EQ(picture.pixel(5, 70), Black);
}

// No Shift is set here: the chord itself moves 36 aside because it is one step from 35, while 38
// is far enough from 36 to stay in the column. Only the given note has the red head, and the sharp
// keeps to the unshifted column, 104 - 16 = 88.
TEST_F(DrawPixelTest, ChordWithShiftedHeadAndAccidentals) {
    TChord chord;
    TNote given = NoteAt(35);
    given.IsGiven = true;
    chord.Add(given);
    chord.Add(NoteAt(36, 1));
    chord.Add(NoteAt(38, -1));
    QImage picture = treble_;
    QImageCanvas canvas(picture);
    chord.Draw(104, canvas, 70, TrebleTop);

    const SpriteStore& s = Sprites();
    const Expected expected = Expected(treble_)
                                  .Ledger(104, 126)
                                  .Ledger(104, 140)
                                  .And(s.Image1, 104, 133)
                                  .And(s.Image3, 124, 126)
                                  .And(s.Sharp, 88, 116)
                                  .And(s.Image3, 104, 112)
                                  .And(s.Flat, 90, 97);
    EXPECT_EQ(FirstDifference(picture, expected.Image()), "same");
}

TEST(QImageCanvasTest, LinesLeaveTheEndPointOutAndStayInsideThePicture) {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(White);
    QImageCanvas canvas(picture);
    // Both ends lie outside the 20 pixel wide picture, so the whole row must be filled without a
    // write beyond it.
    canvas.MoveTo(-5, 3);
    canvas.LineTo(30, 3);
    canvas.MoveTo(4, 0);
    canvas.LineTo(4, 6);
    canvas.MoveTo(10, 8);
    canvas.LineTo(15, 8);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(picture.pixel(x, 3), Black) << x;
    // The line to y 6 stops at row 5; row 3 is black from the horizontal line anyway.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(picture.pixel(4, y) == Black, y < 6 || y == 3) << y;
    for (int x = 0; x < 20; ++x) EXPECT_EQ(picture.pixel(x, 8) == Black, x >= 10 && x < 15) << x;
}

// The two pixel sprite is placed so that each copy overlaps pixel 2, first under And, then under
// Copy.
TEST(QImageCanvasTest, CopyModeDecidesBetweenAndAndPlainCopy) {
    QImage grey(2, 1, QImage::Format_RGB32);
    grey.fill(0xFF808080u);
    QImageCanvas sprite(grey);
    QImage picture(4, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, White);
    picture.setPixel(1, 0, Red);
    picture.setPixel(2, 0, Black);
    picture.setPixel(3, 0, White);
    QImageCanvas canvas(picture);

    canvas.SetCopyMode(CopyMode::And);
    canvas.CopyFrom(1, 0, sprite);
    // Grey AND red keeps only the red channel's 0x80, and black stays black. In Copy mode the same
    // grey replaces the black outright.
    EXPECT_EQ(picture.pixel(1, 0), 0xFF800000u);
    EXPECT_EQ(picture.pixel(2, 0), Black);
    canvas.SetCopyMode(CopyMode::Copy);
    canvas.CopyFrom(2, 0, sprite);
    EXPECT_EQ(picture.pixel(2, 0), 0xFF808080u);
    EXPECT_EQ(picture.pixel(3, 0), 0xFF808080u);
    EXPECT_EQ(picture.pixel(0, 0), White);
}

}  // namespace
}  // namespace notation
