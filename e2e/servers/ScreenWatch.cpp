// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenWatch.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace servers {

// Samples a window's pixels on a background thread and turns the predicate's false-to-true changes
// into times, which the free functions below compare with sound onsets and sum up as text. The
// constructor starts the thread at once; `Run` alone writes the error and the list of times while
// it lives. Both `Stop` and the destructor raise `quit_` and join, so the results are read only
// after the thread has ended.
ScreenWatch::ScreenWatch(const std::string& display, std::uint32_t window, int x, int y, int width,
                         int height, Shows shows)
    : shows_(std::move(shows)) {
    thread_ = std::thread([=, this] { Run(display, window, x, y, width, height); });
}

ScreenWatch::~ScreenWatch() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

// Joining first is what makes `turned_` readable without a lock. A second call finds nothing to
// join and returns the same list.
std::vector<ScreenWatch::Clock::time_point> ScreenWatch::Stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    return turned_;
}

void ScreenWatch::Run(const std::string& display, std::uint32_t window, int x, int y, int width,
                      int height) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // `xcb_connect` returns an object even when it fails, so the failure path must disconnect it
    // too.
    if (xcb_connection_has_error(connection) != 0) {
        error_ = "cannot connect to " + display;
        xcb_disconnect(connection);
        return;
    }
    // The size is asked for once, so a later resize of the window is not followed.
    if (width == 0) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry == nullptr) {
            error_ = "no such window";
            xcb_disconnect(connection);
            return;
        }
        width = geometry->width;
        height = geometry->height;
        std::free(geometry);
    }
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> before;
    bool was = false;
    Clock::time_point lastGrab = Clock::now();
    while (!quit_) {
        const auto cookie = xcb_get_image(
            connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(height), ~0U);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
        const auto now = Clock::now();
        if (reply == nullptr) {
            // Ends the watch, but the turns noted so far are still returned by `Stop`.
            error_ = "GetImage failed";
            break;
        }
        const int bytes = xcb_get_image_data_length(reply);
        const std::uint8_t* data = xcb_get_image_data(reply);
        // 24-bit depth in 32-bit pixels, little-endian BGRX.
        pixels.assign(static_cast<std::size_t>(bytes / 4), 0);
        // Bytes 33 22 11 xx become 0x112233; the fourth is dropped.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint32_t>(data[4 * i + 2]) << 16 |
                        static_cast<std::uint32_t>(data[4 * i + 1]) << 8 | data[4 * i];
        // `data` points into the reply, so it is freed only after the copy.
        std::free(reply);
        ++grabs_;
        const bool is = shows_(pixels, before);
        // Somewhere between the grab before and this one: the middle.
        if (is && !was) turned_.push_back(lastGrab + (now - lastGrab) / 2);
        was = is;
        lastGrab = now;
        before.swap(pixels);
        std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
    xcb_disconnect(connection);
}

std::vector<double> OffsetsToNearest(const std::vector<ScreenWatch::Clock::time_point>& moments,
                                     const std::vector<ScreenWatch::Clock::time_point>& sounds,
                                     double within) {
    std::vector<double> offsets;
    for (const auto moment : moments) {
        // Stays this large when there are no sounds, so the moment is dropped by the limit below.
        double nearest = 1e9;
        for (const auto sound : sounds) {
            const double ms = std::chrono::duration<double, std::milli>(moment - sound).count();
            if (std::abs(ms) < std::abs(nearest)) nearest = ms;
        }
        if (std::abs(nearest) <= within) offsets.push_back(nearest);
    }
    return offsets;
}

// The median keeps its sign and is the upper middle of an even count; the worst is the largest in
// magnitude. Offsets -30, 5, 10, 12 of 5 give "median +10.0 ms, worst -30.0 ms (4 of 5)".
std::string OffsetFigure(std::vector<double> offsets, std::size_t of) {
    if (offsets.empty()) return "nothing seen";
    std::vector<double> byValue = offsets;
    std::sort(byValue.begin(), byValue.end());
    std::sort(offsets.begin(), offsets.end(),
              [](double a, double b) { return std::abs(a) < std::abs(b); });
    char text[160];
    std::snprintf(text, sizeof text, "median %+.1f ms, worst %+.1f ms (%zu of %zu)",
                  byValue[byValue.size() / 2], offsets.back(), offsets.size(), of);
    return text;
}

}  // namespace servers
