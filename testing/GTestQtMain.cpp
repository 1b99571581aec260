// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the GoogleTest binaries whose cases need Qt's application object.
#include <gtest/gtest.h>

#include <QApplication>

#include "TestEnvironment.h"

int main(int argc, char** argv) {
    suite::UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
