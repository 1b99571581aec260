// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing on staff pictures painted for finer device pixel ratios: the same logical places as
// at 1x, lines of one thickness, heads centred on their lines and spaces.
#include <gtest/gtest.h>

#include <QImage>
#include <QtMath>
#include <cmath>
#include <vector>

#include "Chords.h"
#include "ImageDiff.h"
#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"

namespace notation {
using notation_test::ChangedArea;

namespace {

constexpr int BassTop = 33;
constexpr int TrebleTop = 45;
constexpr QRgb Black = 0xFF000000u;
constexpr QRgb White = 0xFFFFFFFFu;
constexpr QRgb Red = 0xFFFF0000u;
constexpr QRgb Silver = 0xFFC0C0C0u;
constexpr QRgb Grey = 0xFF808080u;
constexpr qreal FinerRatios[] = {1.25, 1.5, 2, 3};

TNote NoteAt(int diatonic, int accidental = 0) {
    TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    return note;
}

QImage StaffAt(int topDiatonic, qreal ratio) {
    return topDiatonic == BassTop ? BassStaffPicture(ratio) : TrebleStaffPicture(ratio);
}

// Device rows of the black runs down one device column.
struct InkRun {
    int top;
    int height;
    double Middle() const { return top + height / 2.0; }
};
std::vector<InkRun> BlackRuns(const QImage& picture, int column) {
    std::vector<InkRun> runs;
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.pixel(column, y) != Black) continue;
        if (!runs.empty() && runs.back().top + runs.back().height == y)
            ++runs.back().height;
        else
            runs.push_back({y, 1});
    }
    return runs;
}

class HiDpiDrawTest : public ::testing::Test {
  protected:
    HiDpiDrawTest() { SetDrawSettings(DrawSettings{&Sprites(), true}); }
    ~HiDpiDrawTest() override { SetDrawSettings(DrawSettings{}); }

    static const SpriteStore& Sprites() {
        static const SpriteSet set;
        return set.Store(true);
    }
};

TEST(PictureRatioTest, AScreenGetsTheNearestPaintedRatioNotSmaller) {
    const std::pair<qreal, qreal> cases[] = {{1, 1},    {0.75, 1},  {1.1, 1.25}, {1.25, 1.25},
                                             {1.3, 1.5}, {1.5, 1.5}, {1.75, 2},   {2, 2},
                                             {2.25, 3},  {3, 3},     {4, 3}};
    for (const auto& [screen, painted] : cases) EXPECT_EQ(PictureRatioFor(screen), painted) << screen;
}

TEST_F(HiDpiDrawTest, PicturesAndSpritesAtEachRatioHaveTheirSizesAndPalette) {
    const SpriteStore& s = Sprites();
    struct Case {
        const char* name;
        const Canvas* sprite;
        QRgb ink;
    };
    const Case sprites[] = {{"Image1", s.Image1, Red}, {"Image3", s.Image3, Black},
                            {"Sharp", s.Sharp, Black}, {"Flat", s.Flat, Black},
                            {"dSharp", s.dSharp, Black}, {"dFlat", s.dFlat, Black},
                            {"BCar", s.BCar, Black}};
    const auto inkBox = [](const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != White) box |= QRect(x, y, 1, 1);
        return box;
    };
    for (const qreal r : FinerRatios) {
        SCOPED_TRACE(r);
        for (const QImage& staff : {BassStaffPicture(r), TrebleStaffPicture(r)}) {
            EXPECT_EQ(staff.devicePixelRatio(), r);
            EXPECT_EQ(staff.size(), QSize(qCeil(209 * r), qCeil(215 * r)));
            EXPECT_EQ(QImageCanvas(const_cast<QImage&>(staff)).ClipRect().Right, 209);
            EXPECT_EQ(QImageCanvas(const_cast<QImage&>(staff)).ClipRect().Bottom, 215);
        }
        for (const Case& c : sprites) {
            SCOPED_TRACE(c.name);
            const auto* canvas = static_cast<const QImageCanvas*>(c.sprite);
            const QImage& plain = canvas->Image();
            const QImage& fine = canvas->ImageAt(r);
            ASSERT_EQ(fine.devicePixelRatio(), r);
            EXPECT_EQ(fine.width(), qCeil(plain.width() * r));
            // The head is painted half a pixel lower, centred (see the line test below).
            const bool head = c.sprite == s.Image1 || c.sprite == s.Image3;
            EXPECT_EQ(fine.height(), qCeil((plain.height() + (head ? 0.5 : 0)) * r));
            for (int y = 0; y < fine.height(); ++y)
                for (int x = 0; x < fine.width(); ++x) {
                    const QRgb p = fine.pixel(x, y);
                    ASSERT_TRUE(p == c.ink || p == White || p == Silver || p == Grey) << x << "," << y;
                }
            // The same glyph in the same box as at 1x, within a pixel of each ratio.
            const QRect at1 = inkBox(plain);
            const QRect atR = inkBox(fine);
            const double shift = head ? 0.5 * r : 0;
            EXPECT_NEAR(atR.left(), at1.left() * r, r + 1);
            EXPECT_NEAR(atR.right() + 1, (at1.right() + 1) * r, r + 1);
            EXPECT_NEAR(atR.top(), at1.top() * r + shift, r + 1);
            EXPECT_NEAR(atR.bottom() + 1, (at1.bottom() + 1) * r + shift, r + 1);
        }
    }
}

TEST_F(HiDpiDrawTest, StaffAndLedgerLinesAreEquallyThickAndLedgerLinesFallOnTheStaff) {
    for (const qreal r : FinerRatios) {
        for (const int top : {BassTop, TrebleTop}) {
            SCOPED_TRACE(testing::Message() << "ratio " << r << " staff " << top);
            // Middle C: ledger lines on the staff's top (bass) or bottom (treble) line and 14
            // rows further out; the head at x 90, so x 87 crosses only the ledger lines.
            QImage picture = StaffAt(top, r);
            QImageCanvas canvas(picture);
            NoteAt(35).Draw(90, canvas, 70, top, false);

            const std::vector<InkRun> staff = BlackRuns(picture, QImageCanvas::DevicePixel(180, r));
            ASSERT_EQ(staff.size(), 5u);
            for (std::size_t i = 0; i < staff.size(); ++i) {
                EXPECT_EQ(staff[i].height, staff[0].height) << "line " << i;
                EXPECT_NEAR(staff[i].Middle(), (70.5 + 14.0 * static_cast<double>(i)) * r, 0.5) << "line " << i;
            }
            EXPECT_GE(staff[0].height, std::floor(r));
            EXPECT_LE(staff[0].height, std::ceil(r));

            // Down x 87: the staff's lines, the inner ledger line exactly on one of them,
            // and the outer one as thick, 14 pixels further out.
            std::vector<InkRun> crossed = BlackRuns(picture, QImageCanvas::DevicePixel(87, r));
            ASSERT_EQ(crossed.size(), 6u);
            const InkRun outside = top == BassTop ? crossed.front() : crossed.back();
            crossed.erase(top == BassTop ? crossed.begin() : crossed.end() - 1);
            for (std::size_t i = 0; i < staff.size(); ++i) {
                EXPECT_EQ(crossed[i].top, staff[i].top) << "line " << i;
                EXPECT_EQ(crossed[i].height, staff[i].height) << "line " << i;
            }
            EXPECT_EQ(outside.height, staff[0].height);
            EXPECT_NEAR(outside.Middle(), (top == BassTop ? 56.5 : 140.5) * r, 0.5);
        }
    }
}

TEST_F(HiDpiDrawTest, HeadsSitCentredOnTheirLinesAndSpaces) {
    // Every position from the space above the top line to the space below the bottom line:
    // the head's ink, alone on a white picture, is centred on the middle of its line (read
    // from the staff picture) or halfway between two lines.
    for (const qreal r : FinerRatios) {
        const QImage staff = BassStaffPicture(r);
        const std::vector<InkRun> lines = BlackRuns(staff, QImageCanvas::DevicePixel(180, r));
        ASSERT_EQ(lines.size(), 5u);
        const double spacing = (lines[4].Middle() - lines[0].Middle()) / 4;
        for (int k = -1; k <= 9; ++k) {  // k: positions below the top line
            SCOPED_TRACE(testing::Message() << "ratio " << r << " position " << k);
            double expected = 0;
            if (k < 0)
                expected = lines[0].Middle() - spacing / 2;
            else if (k > 8)
                expected = lines[4].Middle() + spacing / 2;
            else if (k % 2 == 0)
                expected = lines[static_cast<std::size_t>(k / 2)].Middle();
            else
                expected = (lines[static_cast<std::size_t>(k / 2)].Middle() +
                            lines[static_cast<std::size_t>(k / 2 + 1)].Middle()) / 2;

            QImage blank(staff.size(), QImage::Format_RGB32);
            blank.fill(White);
            blank.setDevicePixelRatio(r);
            QImageCanvas canvas(blank);
            NoteAt(BassTop - k).Draw(90, canvas, 70, BassTop, false);
            double weight = 0;
            double sum = 0;
            for (int y = 0; y < blank.height(); ++y)
                for (int x = 0; x < blank.width(); ++x) {
                    const double ink = 255 - qRed(blank.pixel(x, y));
                    weight += ink;
                    sum += ink * (y + 0.5);
                }
            ASSERT_GT(weight, 0);
            EXPECT_NEAR(sum / weight, expected, 0.5);
        }
    }
}

TEST_F(HiDpiDrawTest, EverythingLandsWhereItDoesAt1x) {
    // What a note changes on the picture, at 1x in pixels and at 1.5 in device pixels,
    // covers the same logical box: ledger lines, head, sign, label, shift.
    struct Case {
        int top, diatonic, accidental;
        bool given, showNatural, showName;
        int shift, x;
    };
    const Case cases[] = {
        {BassTop, 35, -1, true, false, false, 0, 100},  // ledger lines above, flat, red head
        {TrebleTop, 33, 1, false, false, true, 0, 60},  // ledger lines below, sharp, label
        {TrebleTop, 40, 0, false, true, true, 0, 120},  // natural, label over a line
        {BassTop, 28, 2, false, false, false, 1, 104},  // double sharp, shifted head
        {BassTop, 30, -2, false, false, true, 0, 40},   // double flat, label
        {TrebleTop, 50, 0, false, false, true, 0, 5},   // sign-less, at the left edge
    };
    for (const bool transparent : {true, false}) {
        SetDrawSettings(DrawSettings{&Sprites(), transparent});
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "position " << c.diatonic << " accidental "
                                            << c.accidental << " label " << c.showName
                                            << " transparent " << transparent);
            QRect area[2];
            const qreal ratios[2] = {1, 1.5};
            for (int i = 0; i < 2; ++i) {
                const QImage clean = StaffAt(c.top, ratios[i]);
                QImage picture = clean;
                QImageCanvas canvas(picture);
                TNote note = NoteAt(c.diatonic, c.accidental);
                note.IsGiven = c.given;
                note.ShowNatural = c.showNatural;
                note.Shift = c.shift;
                note.Draw(c.x, canvas, 70, c.top, c.showName);
                area[i] = ChangedArea(clean, picture);
                // The text is drawn at the ratio's own size: black and white only, as at 1x.
                if (c.showName)
                    for (int y = 0; y < picture.height(); ++y)
                        for (int x = QImageCanvas::DevicePixel(c.x + 30, ratios[i]);
                             x < picture.width(); ++x) {
                            const QRgb p = picture.pixel(x, y);
                            ASSERT_TRUE(p == Black || p == White || clean.pixel(x, y) == p)
                                << x << "," << y;
                        }
            }
            ASSERT_FALSE(area[0].isEmpty());
            const double r = 1.5;
            EXPECT_NEAR(area[1].left(), area[0].left() * r, 2);
            EXPECT_NEAR(area[1].top(), area[0].top() * r, 2);
            EXPECT_NEAR(area[1].right() + 1, (area[0].right() + 1) * r, 2);
            EXPECT_NEAR(area[1].bottom() + 1, (area[0].bottom() + 1) * r, 2);
        }
    }
}

TEST(QImageCanvasTest, AtARatioLinesAreWholeDeviceRunsAndForeignSpritesAreScaled) {
    QImage picture(12, 12, QImage::Format_RGB32);
    picture.fill(White);
    picture.setDevicePixelRatio(1.5);
    QImageCanvas canvas(picture);
    EXPECT_EQ(canvas.ClipRect().Right, 8);
    // Logical pixels 2..5 of row 3, drawn either way: device columns 3..8, rows 5..6.
    canvas.MoveTo(2, 3);
    canvas.LineTo(6, 3);
    canvas.MoveTo(5, 3);
    canvas.LineTo(1, 3);
    // Logical pixels 5..6 of column 7: device rows 8..10, columns 11..12 (clipped to 11).
    canvas.MoveTo(7, 5);
    canvas.LineTo(7, 7);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool row = y >= 5 && y <= 6 && x >= 3 && x <= 8;
            const bool column = x == 11 && y >= 8 && y <= 10;
            EXPECT_EQ(picture.pixel(x, y) == Black, row || column) << x << "," << y;
        }

    // A sprite painted only at 1x covers its logical size at the picture's ratio.
    QImage grey(2, 1, QImage::Format_RGB32);
    grey.fill(Grey);
    QImageCanvas sprite(grey);
    picture.fill(White);
    const QImage white = picture.copy();
    canvas.SetCopyMode(CopyMode::And);
    canvas.CopyFrom(1, 0, sprite);
    EXPECT_EQ(ChangedArea(white, picture), QRect(2, 0, 3, 2));
}

}  // namespace
}  // namespace notation
