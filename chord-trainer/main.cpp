// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "AnswerStore.h"
#include "Canvas.h"
#include "StaffArt.h"
#include "ChordTrainerWindow.h"
#include "ProgramIcon.h"
#include "RtMidiInput.h"
#include "StartupGuard.h"
#include "StorePaths.h"
#include "WindowGone.h"
#include "play.h"

int main(int argc, char* argv[]) {
    suite::GuardStartup("Triadora");
    QApplication app(argc, argv);
    app.setWindowIcon(suite::ProgramIcon(u"triadora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.musictrainers.triadora"));
    // The synth opens before any window; a device that cannot open is reported on "Послушать".
    triadora::play::Start(triadora::MakeDefaultMidiOutput());
    int result = 0;
    {
        // Opened on its own thread: a slow or bad file never holds up the window.
        training::AnswerStore store({training::DefaultStorePath(), "Triadora"});
        triadora::ChordTrainerWindow window;
        window.KeepAnswersIn(&store);
        // Every MIDI keyboard of the system, found by itself; with none, nothing shows.
        triadora::RtMidiInput midiKeyboards;
        window.SetMidiInput(&midiKeyboards);
        // The sprite holder of the note drawing; it is never shown.
        notation::SpriteSet noteSprites;
        notation::SetDrawSettings({&noteSprites.Store(true), true});
        suite::ReportStartup();
        suite::CloseWindowsDestroyedFromOutside();
        window.show();
        result = QApplication::exec();
    }
    triadora::play::End();
    return result;
}
