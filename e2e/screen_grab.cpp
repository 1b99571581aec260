// SPDX-License-Identifier: GPL-3.0-or-later
// Saves what the X server shows to image files, for the real-window tests:
//   e2e_screen_grab [--window ID] FILE...
// Without --window the whole screen is taken. The format follows each file's suffix; the
// test harness reads the PNG it keeps.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    // The screen is the one of DISPLAY, whatever the environment says about Qt's platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments().mid(1);
    WId window = 0;
    if (args.size() >= 2 && args.front() == QStringLiteral("--window")) {
        bool ok = false;
        window = static_cast<WId>(args.at(1).toULongLong(&ok, 0));
        if (!ok) {
            std::fprintf(stderr, "e2e_screen_grab: bad window id\n");
            return 2;
        }
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: e2e_screen_grab [--window ID] FILE...\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "e2e_screen_grab: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        std::fprintf(stderr, "e2e_screen_grab: nothing grabbed\n");
        return 1;
    }
    for (const QString& file : args) {
        if (!image.save(file)) {
            std::fprintf(stderr, "e2e_screen_grab: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
