// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <random>

namespace suite {

// Seed and length of a random-use test: a fresh seed each run unless MONKEY_SEED replays
// one, MONKEY_STEPS steps (5000 by default). The seed is logged so a failure can be replayed.
struct MonkeyRun {
    std::uint32_t Seed;
    int Steps;

    static MonkeyRun FromEnvironment(const char* program) {
        const MonkeyRun run{qEnvironmentVariableIsSet("MONKEY_SEED")
                                ? qEnvironmentVariable("MONKEY_SEED").toUInt()
                                : std::random_device{}(),
                            qEnvironmentVariableIntValue("MONKEY_STEPS") > 0
                                ? qEnvironmentVariableIntValue("MONKEY_STEPS")
                                : 5000};
        qInfo("%s random use: seed %u, %d steps (replay with MONKEY_SEED=%u)", program, run.Seed,
              run.Steps, run.Seed);
        return run;
    }
};

}  // namespace suite
