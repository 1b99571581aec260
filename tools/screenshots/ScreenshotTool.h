// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>
#include <cstdio>
#include <functional>

namespace suite {

// What every screenshot tool of the tree does around its own pictures: it runs offscreen,
// takes the output folder as its one argument, and exits with 0 only when `save` wrote every
// file into that folder.
inline int RunScreenshotTool(int argc, char** argv,
                             const std::function<bool(const QString& folder)>& save) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    if (save(QString::fromLocal8Bit(argv[1]))) return 0;
    std::fprintf(stderr, "cannot write the screenshots\n");
    return 1;
}

}  // namespace suite
