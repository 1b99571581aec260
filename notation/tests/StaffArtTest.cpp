// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>
#include <array>

#include "QImageCanvas.h"
#include "StaffArt.h"
#include "StaffPicture.h"

namespace notation {
namespace {

// Checks the painted staff pictures and sprites pixel by pixel, then the widget that shows them.
// The picture tests separate staff lines from other ink and measure where that ink lies. The
// widget tests send mouse events straight to the widget and look at its signals and at what
// reaches the parent, then compare a grab of the widget with its picture.
constexpr QRgb Black = 0xFF000000u;
constexpr QRgb White = 0xFFFFFFFFu;

// The match is exact, alpha included, so a blended edge pixel outside these sixteen colours fails.
bool InPalette(QRgb p) {
    static constexpr std::array<QRgb, 16> palette = {
        0xFF000000u, 0xFF800000u, 0xFF008000u, 0xFF808000u, 0xFF000080u, 0xFF800080u,
        0xFF008080u, 0xFFC0C0C0u, 0xFF808080u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u,
        0xFF0000FFu, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu};
    return std::find(palette.begin(), palette.end(), p) != palette.end();
}

TEST(StaffArtTest, StaffPicturesHaveTheirLinesAndClefsInPlace) {
    struct Case {
        const char* name;
        QImage picture;
        // Built from two corner points, both inside the rectangle: 71 to 115 is 45 rows.
        QRect clef;
    };
    const Case cases[] = {
        {"bass", BassStaffPicture(), QRect(QPoint(16, 71), QPoint(54, 115))},
        {"treble", TrebleStaffPicture(), QRect(QPoint(16, 48), QPoint(52, 147))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage& p = c.picture;
        ASSERT_EQ(p.size(), QSize(209, 215));
        ASSERT_EQ(p.format(), QImage::Format_RGB32);
        // Starts null and grows to the bounding box of all ink that is not part of a line.
        QRect ink;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const QRgb pixel = p.pixel(x, y);
                ASSERT_TRUE(InPalette(pixel)) << x << "," << y;
                // Five lines at rows 70, 84, 98, 112 and 126, closed by a vertical bar at columns
                // 1 and 207. Clef ink that falls on them is not counted as ink.
                const bool line =
                    (y >= 70 && y <= 126 && (y - 70) % 14 == 0 && x >= 1 && x <= 207) ||
                    (y >= 70 && y <= 126 && (x == 1 || x == 207));
                if (line)
                    ASSERT_EQ(pixel, Black) << x << "," << y;
                else if (pixel != White)
                    ink |= QRect(x, y, 1, 1);
            }
        // A null rectangle is never contained, so a picture without a clef fails here.
        EXPECT_TRUE(c.clef.contains(ink));
        // The clef must also fill its box: for 45 rows the integer limit is 40, so at least 41 are
        // needed.
        EXPECT_GT(ink.height(), c.clef.height() * 9 / 10);
    }
}

TEST(StaffArtTest, BassClefDotsLieEitherSideOfTheFLine) {
    // Right of the clef's body the dots are the only ink; their middles mirror about row 84.
    const QImage p = BassStaffPicture();
    double rowSum[2] = {0, 0};
    int count[2] = {0, 0};
    // Rows 71 to 97 stay between the lines at 70 and 98; row 84 is skipped because the line there
    // is black as well.
    for (int y = 71; y < 98; ++y)
        for (int x = 46; x <= 54; ++x)
            if (y != 84 && p.pixel(x, y) == Black) {
                // The comparison serves as the index: 0 for the dot above the line, 1 for the one
                // below.
                rowSum[y > 84] += y;
                ++count[y > 84];
            }
    // Also keeps the averages below from dividing by zero.
    ASSERT_GT(count[0], 10);
    ASSERT_GT(count[1], 10);
    const double above = 84 - rowSum[0] / count[0];
    const double below = rowSum[1] / count[1] - 84;
    // Lines are 14 rows apart, so a dot centred in its space lies 7 rows from the line.
    EXPECT_NEAR(above, 7, 1);
    EXPECT_NEAR(below, 7, 1);
}

TEST(StaffArtTest, SpritesHaveTheirSizesOnWhiteGround) {
    const SpriteSet set;
    const SpriteStore& s = set.Store(true);
    struct Case {
        const char* name;
        const Canvas* sprite;
        QSize size;
        QRgb ink;
    };
    const Case cases[] = {
        {"Image1", s.Image1, {23, 14}, 0xFFFF0000u},
        {"Image3", s.Image3, {23, 14}, Black},
        {"Sharp", s.Sharp, {15, 36}, Black},
        {"Flat", s.Flat, {12, 32}, Black},
        {"dSharp", s.dSharp, {14, 13}, Black},
        {"dFlat", s.dFlat, {24, 32}, Black},
        {"BCar", s.BCar, {8, 35}, Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.sprite, nullptr);
        // The cast is unchecked and relies on the set's sprites being QImageCanvas objects.
        const QImage& image = static_cast<const QImageCanvas*>(c.sprite)->Image();
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                EXPECT_TRUE(p == c.ink || p == White || p == 0xFFC0C0C0u || p == 0xFF808080u)
                    << x << "," << y;
                ink += p == c.ink;
            }
        // Guards against a nearly blank sprite: 23 by 14 is 322 pixels, so more than 53 must be
        // ink.
        EXPECT_GT(ink, image.width() * image.height() / 6);
    }
    // The hollow of the head, where a line shows through.
    const QImage& head = static_cast<const QImageCanvas*>(s.Image3)->Image();
    EXPECT_EQ(head.pixel(11, 7), White);
    // Without the flag there is no Image1, while Image3 is the same object and not a second copy.
    EXPECT_EQ(set.Store(false).Image1, nullptr);
    EXPECT_EQ(set.Store(false).Image3, s.Image3);
}

// Counts the mouse events that Qt passes up because the child did not accept them.
class ParentForm : public QWidget {
  public:
    int presses = 0;
    int moves = 0;

  protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

void Send(QWidget* to, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    // A move carries no held button, while a press lists its own button as held. Delivery is
    // synchronous, so counts can be checked right after the call.
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

TEST(StaffPictureTest, ReportsTheMouseInPicturePixelsOnlyWhileEnabled) {
    ParentForm form;
    // Qt drops moves without a held button on a widget that does not track the mouse, so the
    // parent would miss them.
    form.setMouseTracking(true);
    auto* staff = new StaffPicture(&form);
    // Off the origin, so that form coordinates would show up as wrong values: 12,150 in the
    // picture is 42,190 in the form.
    staff->move(30, 40);
    staff->SetPicture(BassStaffPicture());
    QSignalSpy moved(staff, &StaffPicture::MouseMoved);
    QSignalSpy pressed(staff, &StaffPicture::MousePressed);

    EXPECT_EQ(staff->size(), QSize(209, 215));
    EXPECT_EQ(staff->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(staff->hasMouseTracking());

    Send(staff, QEvent::MouseMove, Qt::NoButton, QPoint(12, 150));
    Send(staff, QEvent::MouseButtonPress, Qt::RightButton, QPoint(100, 7));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 12);
    EXPECT_EQ(moved[0][1].toInt(), 150);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(pressed[0][2].toInt(), 7);
    EXPECT_EQ(form.presses + form.moves, 0);

    // A disabled widget leaves mouse events unaccepted, so both now reach the form and the signal
    // counts stay at one.
    staff->setEnabled(false);
    Send(staff, QEvent::MouseMove, Qt::NoButton, QPoint(12, 150));
    Send(staff, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 7));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(form.moves, 1);
    EXPECT_EQ(form.presses, 1);
}

TEST(StaffPictureTest, ShowsItsPictureAsDrawn) {
    StaffPicture staff;
    staff.SetPicture(TrebleStaffPicture());
    // Writes into the widget's own picture, which does not notify the widget; hence the update
    // call after it.
    staff.Picture().setPixel(150, 20, 0xFFFF0000u);
    staff.update();
    // Converted because images of different formats do not compare equal.
    const QImage shown = staff.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(209, 215));
    EXPECT_EQ(shown, staff.Picture());
}

}  // namespace
}  // namespace notation
