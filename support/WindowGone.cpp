// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowGone.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace suite {

namespace {

// The two fields of X11's DestroyNotify that matter here, as xcb lays them out.
constexpr std::uint8_t kDestroyNotify = 17;
struct DestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

class DestroyWatch final : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const DestroyNotify*>(message);
        if ((event->responseType & 0x7F) != kDestroyNotify) return false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->internalWinId() != event->window) continue;
            // After the event is handled: the window is closed from the event loop, as a close
            // by the user would be (a dialog's exec returns, the last window ends the program).
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
        return false;
    }
};

}  // namespace

void CloseWindowsDestroyedFromOutside() {
    static DestroyWatch watch;
    qApp->installNativeEventFilter(&watch);
}

}  // namespace suite
