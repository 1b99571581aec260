// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorePaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace training {

// Composes the path of the answers file from the environment, trying XDG_DATA_HOME, then HOME,
// then the user database, so it still works where HOME is unset; it creates no directory.
std::string DefaultStorePath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/music-trainers/answers.sqlite";
}

}  // namespace training
