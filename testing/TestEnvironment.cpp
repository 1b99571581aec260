// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace suite {
namespace {

std::string privateFolder;
pid_t folderOwner = 0;

void RemovePrivateFolder() {
    // Only the process that made it: a child that forked and exits leaves it to its parent.
    if (privateFolder.empty() || ::getpid() != folderOwner) return;
    std::error_code ignored;
    std::filesystem::remove_all(privateFolder, ignored);
}

}  // namespace

void UseTestEnvironment() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!privateFolder.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // nowhere safe to run
    privateFolder = pattern;
    folderOwner = ::getpid();
    std::atexit(RemovePrivateFolder);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string path = pattern + "/" + name;
        std::filesystem::create_directory(path);
        ::setenv(name, path.c_str(), 1);
    }
    // Qt warns without one; a desktop session's own is kept, with its sound server's socket.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtime = pattern + "/runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

}  // namespace suite
