// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace suite {

// On X11, a program's window destroyed by another client (XDestroyWindow: `xdotool
// windowclose`, a session tearing down) is closed as if the user had closed it, so the program
// ends as it would then; Qt by itself closes a window only at the window manager's request,
// and a metronome would go on clicking with nothing left to stop it. Wayland gives no client
// a way to destroy another's window. Call once the application object exists.
void CloseWindowsDestroyedFromOutside();

}  // namespace suite
