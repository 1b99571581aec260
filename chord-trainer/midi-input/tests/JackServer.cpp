// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackServer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace triadora::test {
namespace {

namespace fs = std::filesystem;

std::atomic<int> serial{0};

}  // namespace

JackServer::JackServer(int cycleFrames) : cycleFrames_(cycleFrames) {
    std::string pattern = (fs::temp_directory_path() / "triadora-jack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    name_ = "triadora-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

JackServer::~JackServer() {
    Stop();
    RemoveLeftovers();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// What a jackd that was killed leaves behind: its socket, shared memory and semaphores.
void JackServer::RemoveLeftovers() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored))
        if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
            fs::remove(entry.path(), ignored);
}

bool JackServer::Start(std::chrono::milliseconds limit) {
    if (folder_.empty() || jackd_.Running()) return false;
    RemoveLeftovers();  // so that the socket waited for is the new server's
    const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(::getuid()) + "_0";
    // -r: no real-time scheduling, which the machine may not grant; the dummy backend runs its
    // cycles at 48 kHz on the clock. No device reservation over D-Bus is needed.
    const bool started = jackd_.Start(
        {"jackd", "-n", name_, "-r", "-d", "dummy", "-r", "48000", "-p", std::to_string(cycleFrames_)},
        servers::CurrentEnvironment({{"HOME", folder_},
                                     {"JACK_NO_AUDIO_RESERVATION", "1"},
                                     {"JACK_DEFAULT_SERVER", name_}}),
        folder_ + "/jackd.log");
    if (!started) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!jackd_.Running()) return false;
        if (fs::exists(socket)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void JackServer::Stop() {
    jackd_.Stop();
}

void JackServer::Export() const {
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::unsetenv("JACK_PROMISCUOUS_SERVER");
}

std::string JackServer::Log() const {
    return servers::ReadFile(folder_ + "/jackd.log");
}

}  // namespace triadora::test
