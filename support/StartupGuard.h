// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace suite {

// Turns the window system's fatal start-up errors (no display, no platform plugin) into a
// plain message on standard error and exit code 1, instead of an abort with a core dump.
// Call before the application object is made.
void GuardStartup(const char* program);

// With SUITE_STARTUP_PROBE set, prints "shown <steady clock ns>" once the program's first
// window has painted and closes it: the start-up benchmark reads the time. Otherwise does
// nothing. Call once the application object exists.
void ReportStartup();

}  // namespace suite
