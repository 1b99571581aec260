// SPDX-License-Identifier: GPL-3.0-or-later
// The staff widget on screens of different device pixel ratios: offscreen screens of ratio
// 1.5, 1 and 1.75 side by side, set up before the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "TestEnvironment.h"

namespace notation {
namespace {

QScreen* ScreenNamed(const char* name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name)) return screen;
    return nullptr;
}

// The form around a staff, as in the trainers: the staff at (267, 0), not on a whole device
// pixel at 1.5.
class StaffOnScreen : public ::testing::Test {
  protected:
    StaffOnScreen() {
        form_.resize(500, 300);
        staff_ = new StaffPicture(&form_);
        staff_->move(267, 0);
    }
    void MoveTo(const char* name) {
        QScreen* screen = ScreenNamed(name);
        ASSERT_NE(screen, nullptr);
        form_.move(screen->geometry().topLeft() + QPoint(20, 20));
        form_.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form_.screen() == screen; }));
        QApplication::processEvents();
    }
    // The widget as shown, at its device pixels.
    QImage Shown() { return staff_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget form_;
    StaffPicture* staff_ = nullptr;
};

TEST_F(StaffOnScreen, AtRatio1Point5ItDrawsAndShowsThePicturesPaintedFor1Point5) {
    MoveTo("fine");
    staff_->SetPicture(BassStaffPicture());
    EXPECT_EQ(staff_->Picture().devicePixelRatio(), 1.5);
    EXPECT_EQ(staff_->Picture(), BassStaffPicture(1.5));
    EXPECT_EQ(staff_->size(), QSize(209, 215));

    // Drawn on as the trainers do, and shown pixel for pixel.
    SpriteSet sprites;
    SetDrawSettings(DrawSettings{&sprites.Store(true), true});
    {
        QImageCanvas canvas(staff_->Picture());
        TNote note;
        note.SetDiatonic(35);
        note.SetAccidental(1);
        note.Draw(60, canvas, 70, 33, true);
    }
    SetDrawSettings(DrawSettings{});
    staff_->update();
    const QImage shown = Shown();
    const QImage& picture = staff_->Picture();
    ASSERT_GE(shown.width(), 313);
    ASSERT_GE(shown.height(), 322);
    for (int y = 0; y < 322; ++y)
        for (int x = 0; x < 313; ++x)
            ASSERT_EQ(shown.pixel(x, y), picture.pixel(x, y)) << x << "," << y;

    // The pointer still comes in logical pixels.
    QSignalSpy moved(staff_, &StaffPicture::MouseMoved);
    QTest::mouseMove(staff_, QPoint(12, 150));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 12);
    EXPECT_EQ(moved[0][1].toInt(), 150);
}

TEST_F(StaffOnScreen, FollowsItsWindowToScreensOfOtherRatios) {
    MoveTo("fine");
    staff_->SetPicture(TrebleStaffPicture());
    const QImage cleanAt15 = staff_->Picture().copy();  // a trainer's clean copy

    // A clean picture is swapped at once.
    MoveTo("plain");
    EXPECT_EQ(staff_->Picture(), TrebleStaffPicture(1));
    EXPECT_EQ(staff_->Picture().devicePixelRatio(), 1);
    EXPECT_EQ(Shown(), staff_->Picture());

    // Between painted ratios: the next finer set, scaled down to the screen.
    MoveTo("between");
    EXPECT_EQ(staff_->Picture().devicePixelRatio(), 2);
    EXPECT_EQ(staff_->Picture(), TrebleStaffPicture(2));
    EXPECT_EQ(Shown().size(), QSize(366, 376));

    // Notes drawn on the picture are kept, shown scaled, until the trainer puts a clean
    // picture back, which may still be its copy from the first screen.
    staff_->Picture().setPixel(100, 100, 0xFFFF0000u);
    const QImage drawn = staff_->Picture();
    MoveTo("plain");
    EXPECT_EQ(staff_->Picture(), drawn);
    EXPECT_EQ(Shown().size(), QSize(209, 215));
    staff_->SetPicture(cleanAt15);
    EXPECT_EQ(staff_->Picture(), TrebleStaffPicture(1));
    EXPECT_EQ(staff_->size(), QSize(209, 215));
}

}  // namespace
}  // namespace notation

int main(int argc, char** argv) {
    suite::UseTestEnvironment();
    // Three screens: the primary at 1.5, one at 1 and one between painted ratios.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"screens": [
        {"name": "fine", "x": 0, "y": 0, "width": 1200, "height": 900, "dpr": 1.5},
        {"name": "plain", "x": 1200, "y": 0, "width": 1200, "height": 900, "dpr": 1},
        {"name": "between", "x": 2400, "y": 0, "width": 1200, "height": 900, "dpr": 1.75}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
