// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace suite {

// The first call of every test binary's main, before anything of Qt or SDL starts: windows go
// to the offscreen platform and sound to SDL's silent driver unless the run chose otherwise
// (ctest's presets, a test that sets its own), and settings, data and caches go to a folder of
// this process alone, removed at exit. So a binary lists and runs its cases bare, on a machine
// with no display, and never reads or writes the user's own settings or another test's.
void UseTestEnvironment();

}  // namespace suite

// QTEST_MAIN with the environment above: Qt Test runs the test object's initMain() hook
// before it makes the application, and so does this with UseTestEnvironment().
#define SUITE_QTEST_MAIN(TestObject) \
    QTEST_MAIN_WRAPPER(TestObject, suite::UseTestEnvironment(); QTEST_MAIN_SETUP())
