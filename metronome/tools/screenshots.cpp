// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs the main dialog and the About dialog to PNG files for the documentation:
//   metronome_screenshots <output directory>
#include <QApplication>
#include <cstdio>

#include "AboutDialog.h"
#include "MetronomeDialog.h"
#include "SoundPlayer.h"

namespace {

class SilentPlayer final : public metronome::SoundPlayer {
public:
    void Play(int) override {}
    void Stop() override {}
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    SilentPlayer player;
    metronome::MetronomeDialog dialog(player);
    dialog.show();
    metronome::AboutDialog about(&dialog);
    about.show();
    QApplication::processEvents();
    const bool saved = dialog.grab().save(dir + QStringLiteral("/metronome.png")) &&
                       about.grab().save(dir + QStringLiteral("/metronome-about.png"));
    if (!saved) std::fprintf(stderr, "cannot write the screenshots\n");
    return saved ? 0 : 1;
}
