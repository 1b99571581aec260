// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs the main dialog and the About dialog to PNG files for the documentation:
//   metronome_screenshots <output directory>
#include <QApplication>

#include "AboutDialog.h"
#include "MetronomeDialog.h"
#include "ScreenshotTool.h"
#include "SoundPlayer.h"

namespace {

class SilentPlayer final : public metronome::SoundPlayer {
public:
    void Play(int, const metronome::Bar&) override {}
    void Stop() override {}
};

}  // namespace

int main(int argc, char** argv) {
    return suite::RunScreenshotTool(argc, argv, [](const QString& folder) {
        SilentPlayer player;
        metronome::MetronomeDialog dialog(player);
        dialog.show();
        metronome::AboutDialog about(&dialog);
        about.show();
        QApplication::processEvents();
        return dialog.grab().save(folder + QStringLiteral("/metronome.png")) &&
               about.grab().save(folder + QStringLiteral("/metronome-about.png"));
    });
}
