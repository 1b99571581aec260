// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "ProgramIcon.h"

namespace {

TEST(ProgramIcon, EveryTrainerHasItsDrawnSizes) {
    for (const char* name : {"triadora", "stupelka"}) {
        SCOPED_TRACE(name);
        const QIcon icon = suite::ProgramIcon(QString::fromLatin1(name));
        const QList<QSize> sizes{{16, 16}, {32, 32}, {48, 48}, {128, 128}};
        // ProgramIcon skips a missing file silently, so a PNG left out of the resources shows up
        // here as a shorter list; the order is that of its loop.
        EXPECT_EQ(icon.availableSizes(), sizes);
        // The drawn picture, not a scaled stand-in: navy ground with yellow on it.
        for (const QSize& size : sizes) {
            const QImage image = icon.pixmap(size).toImage();
            ASSERT_EQ(image.size(), size);
            EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 128));
            // The middle staff line crosses the full width through the centre: at 16 pixels it
            // fills row 8, at 128 rows 62 to 65.
            EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() / 2),
                      QColor(255, 255, 0));
        }
    }
}

TEST(ProgramIcon, UnknownNameGivesNullIcon) {
    // No size has a file under this name, so nothing is added and the icon stays null.
    EXPECT_TRUE(suite::ProgramIcon(u"no-such-program").isNull());
    EXPECT_TRUE(suite::ProgramIcon(u"").isNull());
}

}  // namespace
