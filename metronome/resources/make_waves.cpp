// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the forty WAVE files <dir>/252.wav .. <dir>/291.wav at build time.
#include <cstdio>
#include <fstream>
#include <string>

#include "WaveBuilder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Runs over 252..291, exactly the numbers for which BuildWave returns a file, so no empty one
    // is written.
    for (int n = metronome::kFirstWave; n < metronome::kFirstWave + metronome::kWaveCount; ++n) {
        const auto bytes = metronome::BuildWave(n);
        const std::string path = dir + "/" + std::to_string(n) + ".wav";
        // Binary mode keeps bytes equal to a newline from being translated on some platforms.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Also catches a failed open, since writing to such a stream leaves it in the failed
        // state.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
