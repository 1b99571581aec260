// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusNameWatch.h"

#include <gtest/gtest.h>
#include <pulse/mainloop.h>

#include <cstdlib>

namespace {

// Where there is no session bus on a local socket, nothing is followed: nothing is started for
// it (autolaunch, unixexec), and no host is dialled.
TEST(BusNameWatch, FollowsNothingWithoutALocalSessionBus) {
    pa_mainloop* loop = pa_mainloop_new();
    ASSERT_NE(loop, nullptr);
    const char* addresses[] = {
        nullptr,
        "",
        "autolaunch:",
        "unixexec:path=/bin/true",
        "tcp:host=127.0.0.1,port=1",
        "unix:path=/nonexistent/bus;autolaunch:",
        "unix:path=/nonexistent/bus",  // local, but nobody there
    };
    for (const char* address : addresses) {
        if (address == nullptr) {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        }
        bool told = false;
        const auto watch = suite::BusNameWatch::Start(pa_mainloop_get_api(loop),
                                                      "org.pulseaudio.Server", [&] { told = true; });
        EXPECT_TRUE(watch == nullptr) << (address != nullptr ? address : "(unset)");
        EXPECT_FALSE(told);
    }
    pa_mainloop_free(loop);
}

}  // namespace
