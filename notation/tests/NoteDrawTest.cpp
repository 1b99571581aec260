// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Chords.h"
#include "Notes.h"
#include "RecordingCanvas.h"

namespace notation {
namespace {

using Log = std::vector<std::string>;

// Diatonic index of each staff's top line. One index is one staff position, 7 rows here, so a
// head's top row is topLineY + 7 * (top - diatonic) - 7. Position 35 on the bass staff gives 70 -
// 14 - 7 = 49.
constexpr int BassTop = 33;
constexpr int TrebleTop = 45;

TNote NoteAt(int diatonic, int accidental = 0) {
    TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    return note;
}

// Supplies recording canvases as sprites, so a test compares drawing calls as text instead of
// pixels. The settings are shared by all drawing and point into this fixture, which is why the
// constructor installs them and the destructor puts the defaults back before the sprites go.
class NoteDrawTest : public ::testing::Test {
  protected:
    NoteDrawTest() {
        // The pointers are given by position, so their order must match the fields of SpriteStore.
        sprites_ = SpriteStore{&image1_, &image3_, &sharp_, &flat_, &dSharp_, &dFlat_, &bCar_};
        SetDrawSettings(DrawSettings{&sprites_, true});
    }
    ~NoteDrawTest() override { SetDrawSettings(DrawSettings{}); }

    // The rectangles give each sprite's width and height; the name is what the log shows when the
    // sprite is copied.
    RecordingCanvas image1_{Rect{0, 0, 23, 14}, "Image1"};
    RecordingCanvas image3_{Rect{0, 0, 23, 14}, "Image3"};
    RecordingCanvas sharp_{Rect{0, 0, 15, 36}, "Sharp"};
    RecordingCanvas flat_{Rect{0, 0, 12, 32}, "Flat"};
    RecordingCanvas dSharp_{Rect{0, 0, 14, 13}, "dSharp"};
    RecordingCanvas dFlat_{Rect{0, 0, 24, 32}, "dFlat"};
    RecordingCanvas bCar_{Rect{0, 0, 8, 35}, "BCar"};
    SpriteStore sprites_;
};

TEST_F(NoteDrawTest, DrawsLedgerLinesHeadSignAndLabelInThatOrder) {
    // Middle C sharp on the bass staff, given, shifted: head and ledger lines move, sign and label
    // stay.
    TNote note = NoteAt(35, 1);
    note.IsGiven = true;
    note.Shift = 1;
    RecordingCanvas canvas;
    note.Draw(80, canvas, 70, BassTop, true);

    // Shift 1 moves the head 20 right, from 80 to 100, and the ledger lines run from 4 left of it
    // to 26 right of it, 96 to 126. The sharp is still placed from x 80, at 80 - 16 = 64, and the
    // label at 80 + 30 = 110.
    EXPECT_EQ(canvas.Log, (Log{"line 96,70 126,70", "line 96,56 126,56", "and Image1 100,49",
                               "and Sharp 64,39", "clear text 110,49 180,99 До"}));
    // Writing the label last must not leave the canvas in another copy mode.
    EXPECT_EQ(canvas.GetCopyMode(), CopyMode::And);
    EXPECT_EQ(note.X, 80);
    EXPECT_EQ(note.TopLineY, 70);
    EXPECT_EQ(note.TopLineDiatonic, BassTop);
    EXPECT_TRUE(note.ShowName);
}

TEST_F(NoteDrawTest, LedgerLinesKeepToTheStaffPictureRows) {
    struct Case {
        int topLineY, topDiatonic, diatonic;
        Log expected;
    };
    // Ledger lines start on the staff's own outer line, row 70 or 126, and go outwards every 14
    // rows. Position 35 on the treble staff therefore gets 126 and 140, the first of them on the
    // staff's bottom line.
    const Case cases[] = {
        // Spaces just outside the staff need none; one position further needs two.
        {70, BassTop, BassTop + 1, {"and Image3 50,56"}},
        {70, BassTop, BassTop - 9, {"and Image3 50,126"}},
        {70, TrebleTop, 35, {"line 46,126 76,126", "line 46,140 76,140", "and Image3 50,133"}},
        {70,
         TrebleTop,
         TrebleTop + 9,
         {"line 46,70 76,70", "line 46,56 76,56", "line 46,42 76,42", "line 46,28 76,28",
          "line 46,14 76,14", "and Image3 50,0"}},
        {70,
         BassTop,
         BassTop - 21,
         {"line 46,126 76,126", "line 46,140 76,140", "line 46,154 76,154", "line 46,168 76,168",
          "line 46,182 76,182", "line 46,196 76,196", "line 46,210 76,210", "and Image3 50,210"}},
        // The rows do not follow the top line's y.
        {80, BassTop, 35, {"line 46,70 76,70", "line 46,56 76,56", "and Image3 50,59"}},
    };
    for (const Case& c : cases) {
        TNote note = NoteAt(c.diatonic);
        RecordingCanvas canvas;
        note.Draw(50, canvas, c.topLineY, c.topDiatonic, false);
        EXPECT_EQ(canvas.Log, c.expected) << "position " << c.diatonic << " on " << c.topDiatonic;
    }
}

// The test is all or nothing: a head top outside the clip's top and bottom, both edges included,
// suppresses ledger lines, sign and label as well. A head starting at 215 still counts as inside,
// although none of its rows lies above that edge.
TEST_F(NoteDrawTest, OnlyTheHeadsTopRowIsTestedAgainstTheClipRectangle) {
    struct Case {
        Rect clip;
        int topLineY, diatonic;
        bool drawn;
    };
    const Case cases[] = {
        {{0, 0, 209, 215}, 70, BassTop + 9, true},    // head top 0
        {{0, 0, 209, 215}, 70, BassTop + 10, false},  // -7
        {{0, 0, 209, 215}, 70, BassTop - 21, true},   // 210
        {{0, 0, 209, 215}, 70, BassTop - 22, false},  // 217
        {{0, 0, 209, 215}, 75, BassTop - 21, true},   // 215, the bottom edge itself
        {{0, 0, 209, 215}, 75, BassTop - 22, false},  // 222
        {{0, 5, 209, 215}, 75, BassTop + 9, true},    // 5, the top edge itself
        {{0, 5, 209, 215}, 68, BassTop + 9, false},   // -2
    };
    for (const Case& c : cases) {
        // A double flat, the natural flag and a label are all requested, so an empty log shows
        // that every part was skipped.
        TNote note = NoteAt(c.diatonic, -2);
        note.ShowNatural = true;
        RecordingCanvas canvas(c.clip);
        note.Draw(60, canvas, c.topLineY, BassTop, true);
        EXPECT_EQ(!canvas.Log.empty(), c.drawn)
            << "top line " << c.topLineY << ", position " << c.diatonic;
        // Stored whether drawn or not.
        EXPECT_EQ(note.X, 60);
        EXPECT_EQ(note.TopLineY, c.topLineY);
        EXPECT_TRUE(note.ShowName);
    }
}

TEST_F(NoteDrawTest, AccidentalSignsSitAtTheirOffsetsFromTheUnshiftedColumn) {
    struct Case {
        int accidental;
        bool showNatural;
        std::string sign;  // empty: no sign
    };
    // Offsets are from the unshifted x and the head's top row, here 100 and 84: the flat at 86,69
    // is 14 left and 15 up. The last two cases show that ShowNatural changes nothing when the
    // accidental is not 0.
    const Case cases[] = {
        {-2, false, "and dFlat 74,69"}, {-1, false, "and Flat 86,69"},  {0, true, "and BCar 88,74"},
        {1, false, "and Sharp 84,74"},  {2, false, "and dSharp 84,85"}, {0, false, ""},
        {1, true, "and Sharp 84,74"},   {-2, true, "and dFlat 74,69"},
    };
    for (const int shift : {0, 1}) {
        for (const Case& c : cases) {
            TNote note = NoteAt(30, c.accidental);  // head top 84 on the bass staff
            note.ShowNatural = c.showNatural;
            note.Shift = shift;
            RecordingCanvas canvas;
            note.Draw(100, canvas, 70, BassTop, false);
            Log expected{"and Image3 " + std::to_string(100 + 20 * shift) + ",84"};
            if (!c.sign.empty()) expected.push_back(c.sign);
            EXPECT_EQ(canvas.Log, expected) << "accidental " << c.accidental << ", shift " << shift;
        }
    }
}

TEST_F(NoteDrawTest, LabelNamesTheStepWhateverTheAccidental) {
    // The range runs from 21 positions below the bass staff's top line (33 - 21 = 12) to 9 above
    // the treble's (45 + 9 = 54).
    for (int d = 12; d <= 54; ++d) {
        for (int accidental = -2; accidental <= 2; ++accidental) {
            TNote note = NoteAt(d, accidental);
            // Position 12 on the treble staff has its head top at 70 + 231 - 7 = 294, so the clip
            // must be far larger than the picture or no label would be written.
            RecordingCanvas canvas(Rect{-1000, -1000, 1000, 1000});
            note.Draw(0, canvas, 70, TrebleTop, true);
            ASSERT_FALSE(canvas.Log.empty());
            // The label is the last thing drawn, and its log line ends with the text, so comparing
            // the end is enough.
            const std::string& text = canvas.Log.back();
            const std::string name = NoteNames[note.Step() + 1u];
            EXPECT_EQ(text.substr(text.size() - name.size()), name)
                << "position " << d << ", accidental " << accidental;
        }
    }
}

TEST_F(NoteDrawTest, LabelBackgroundFollowsTheProgramsSetting) {
    for (const bool transparent : {false, true}) {
        SetDrawSettings(DrawSettings{&sprites_, transparent});
        TNote note = NoteAt(31);
        RecordingCanvas canvas;
        note.Draw(40, canvas, 70, BassTop, true);
        EXPECT_EQ(canvas.Log.back(),
                  std::string(transparent ? "clear" : "opaque") + " text 70,77 140,127 Фа");
    }
}

TEST_F(NoteDrawTest, WithoutShowNameNoTextIsWritten) {
    TNote note = NoteAt(31);
    // Set beforehand to show that the argument of Draw overwrites the stored flag.
    note.ShowName = true;
    RecordingCanvas canvas;
    note.Draw(40, canvas, 70, BassTop, false);
    EXPECT_FALSE(note.ShowName);
    EXPECT_EQ(canvas.Log, Log{"and Image3 40,77"});
}

TEST_F(NoteDrawTest, MissingSpritesAreSkipped) {
    // The interval trainer hands over no red head.
    sprites_.Image1 = nullptr;
    // A given note asks for Image1. With that pointer null the head is left out, with no fallback
    // to Image3, while the sharp is still drawn at 40 - 16 = 24.
    TNote note = NoteAt(31, 1);
    note.IsGiven = true;
    RecordingCanvas canvas;
    note.Draw(40, canvas, 70, BassTop, false);
    EXPECT_EQ(canvas.Log, Log{"and Sharp 24,67"});
    EXPECT_EQ(canvas.GetCopyMode(), CopyMode::And);
}

TEST_F(NoteDrawTest, ChordDrawsEveryNoteAtOneXWithItsShift) {
    TChord chord;
    // Three neighbouring positions: the middle head would overlap both others, so it alone moves
    // 20 right, to 124. Its flat stays at 104 - 14 = 90.
    for (const int d : {35, 36, 37}) chord.Add(NoteAt(d, d == 36 ? -1 : 0));
    chord.NoteAt(0).ShowName = true;
    RecordingCanvas canvas;
    chord.Draw(104, canvas, 70, TrebleTop);

    EXPECT_EQ(canvas.Log, (Log{"line 100,126 130,126", "line 100,140 130,140", "and Image3 104,133",
                               "and Image3 124,126", "and Flat 90,111", "and Image3 104,119"}));
    for (int i = 0; i < chord.Count(); ++i) {
        // X keeps the chord's common column even for the shifted note.
        EXPECT_EQ(chord.NoteAt(i).X, 104);
        EXPECT_EQ(chord.NoteAt(i).TopLineDiatonic, TrebleTop);
        EXPECT_FALSE(chord.NoteAt(i).ShowName);
    }
}

// The signs a drawing put down, as rectangles, from the log of the canvas.
struct SignRect {
    std::string name;
    int left, top, right, bottom;  // right and bottom excluded
};
// Reads log lines such as "and Sharp 64,39" and adds the sprite's size to get its rectangle.
// Heads, ledger lines and labels are passed over, as their operation or name does not match. The
// sizes must agree with the fixture's sprites.
std::vector<SignRect> SignsIn(const Log& log) {
    const std::map<std::string, std::pair<int, int>> sizes = {{"Sharp", {15, 36}},
                                                              {"Flat", {12, 32}},
                                                              {"dSharp", {14, 13}},
                                                              {"dFlat", {24, 32}},
                                                              {"BCar", {8, 35}}};
    std::vector<SignRect> out;
    for (const std::string& line : log) {
        std::istringstream in(line);
        std::string op, name;
        int x = 0, y = 0;
        char comma = 0;
        in >> op >> name >> x >> comma >> y;
        const auto size = sizes.find(name);
        if (op != "and" || size == sizes.end()) continue;
        out.push_back({name, x, y, x + size->second.first, y + size->second.second});
    }
    return out;
}

// Four notes crowd one column of signs; they step left, each clear of the others (edge rows
// may touch), left of the heads and inside the picture. Three keep the one column.
TEST_F(NoteDrawTest, SignsOfAFourNoteChordStandClearOfEachOther) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> notes;  // diatonic index, accidental
        int columns;
        int leftmost;  // past the clef (x 16..54) only where double flats fill three columns
    };
    // Two sharps at 36 and 42 share a column because their rows are 116..151 and 74..109. At 36
    // and 40 the upper one would cover 88..123 and collide, so one has to step left.
    const std::vector<Case> cases = {
        {"D7 on D sharp", {{36, 1}, {38, 2}, {40, 1}, {42, 1}}, 3, 55},
        {"D65 on B flat", {{34, -1}, {36, -1}, {38, -1}, {39, -1}}, 3, 55},
        {"D2 on F sharp", {{38, 1}, {39, 1}, {41, 1}, {43, 1}}, 3, 55},
        {"умVII7 on D flat", {{36, -1}, {38, -1}, {40, -2}, {42, -2}}, 3, 38},
        {"умVII2 on B flat", {{34, -1}, {35, 1}, {37, 0}, {39, 0}}, 2, 55},
        {"signs a seventh apart share a column", {{36, 1}, {38, 0}, {40, 0}, {42, 1}}, 1, 88},
        {"triad", {{36, 1}, {38, 1}, {40, 1}}, 1, 88},
    };
    for (const Case& c : cases) {
        TChord chord;
        for (const auto& [d, accidental] : c.notes) chord.Add(NoteAt(d, accidental));
        RecordingCanvas canvas;
        chord.Draw(104, canvas, 70, TrebleTop);
        const std::vector<SignRect> signs = SignsIn(canvas.Log);
        std::set<int> columns;
        for (std::size_t i = 0; i < signs.size(); ++i) {
            // Signs of one kind in the same column end at the same x, so distinct right edges
            // count the columns. A sharp in the first column covers 88 to 103.
            columns.insert(signs[i].right);
            EXPECT_LE(signs[i].right, 103) << c.name << ": left of the heads";
            // Chords of three keep one column even where their signs overlap, so the checks below
            // apply to four notes only.
            if (c.notes.size() < 4) continue;
            EXPECT_GE(signs[i].left, c.leftmost) << c.name;
            for (std::size_t j = 0; j < i; ++j) {
                // Subtracting 1 from the bottom allows one shared row: sharps at 36 and 41 start
                // at rows 116 and 81, and the upper one's last row is 116 too.
                const bool apart =
                    signs[i].right <= signs[j].left || signs[j].right <= signs[i].left ||
                    signs[i].bottom - 1 <= signs[j].top || signs[j].bottom - 1 <= signs[i].top;
                EXPECT_TRUE(apart) << c.name << ": " << signs[i].name << " over " << signs[j].name;
            }
        }
        EXPECT_EQ(static_cast<int>(columns.size()), c.columns) << c.name;
    }
}

}  // namespace
}  // namespace notation
