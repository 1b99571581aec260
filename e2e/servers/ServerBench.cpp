// SPDX-License-Identifier: GPL-3.0-or-later
// Figures on a real sound server, for tools/bench.sh:
//   sound_server_bench metronome|triadora|gtick|lamp --server pulseaudio|pipewire
//                      [--driver pulseaudio|pipewire] [--seconds N] [--bar-seconds N]
//                      [--presses N]
//   sound_server_bench external --server ... --period FRAMES -- COMMAND...
// (the last runs any player of the metronome's clicks and counts its late beats)
// Each run starts its own private server with a null sink and records its monitor. It prints
// lines "ROW<tab>measure<tab>figure<tab>target". The runs are in Bench*.cpp.
#include <QApplication>
#include <cstdlib>

#include "Bench.h"
#include "JackServer.h"
#include "TestEnvironment.h"

using bench::Options;

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--server") {
            options.server = next() == "pipewire" ? servers::ServerKind::PipeWire
                                                  : servers::ServerKind::PulseAudio;
        } else if (arg == "--driver") {
            options.driver = next();
        } else if (arg == "--seconds") {
            options.seconds = std::stoi(next());
        } else if (arg == "--bar-seconds") {
            options.barSeconds = std::stoi(next());
        } else if (arg == "--presses") {
            options.presses = std::stoi(next());
        } else if (arg == "--grab") {
            options.grab = next();
        } else if (arg == "--period") {
            options.period = std::stoull(next());
        } else if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            break;
        } else {
            options.program = arg;
        }
    }
    if (options.program != "metronome" && options.program != "triadora" &&
        options.program != "gtick" && options.program != "lamp" &&
        !(options.program == "external" && !options.command.empty())) {
        std::fprintf(stderr,
                     "usage: %s metronome|triadora|gtick|lamp --server pulseaudio|pipewire "
                     "[--driver pulseaudio|pipewire] [--seconds N] [--presses N]\n"
                     "       %s external --server ... --period FRAMES -- COMMAND...\n",
                     argv[0], argv[0]);
        return 2;
    }
    bench::label = options.server == servers::ServerKind::PipeWire ? "PipeWire" : "PulseAudio";
    if (options.driver == "pipewire") bench::label += " (SDL pipewire)";
    // The bench's JACK server and sound servers share nothing with what runs beside it.
    triadora::test::JackServer::PrivateSharedMemory();
    suite::UseTestEnvironment();
    QApplication app(argc, argv);
    bench::Bench bench(options);
    if (options.program == "metronome") bench.Metronome();
    if (options.program == "triadora") bench.Triadora();
    if (options.program == "gtick") bench.Gtick();
    if (options.program == "lamp") bench.Lamp();
    if (options.program == "external") bench.External();
    return 0;
}
