// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackServer.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace triadora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<int> serial{0};

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Whether a client can open on `server` (never starting one), register a MIDI port and be
// activated: then the server serves clients. What the probe said goes to `said`.
bool ClientCanUse(const std::string& server, const std::string& client, std::string& said) {
    said = servers::RunTool(JACK_READY_PROBE, {QString::fromStdString(server),
                                               QString::fromStdString(client)},
                            {}, std::chrono::seconds(5));
    return said.ends_with("ready\n");
}

}  // namespace

bool JackServer::PrivateSharedMemory() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    int flags = CLONE_NEWNS | CLONE_NEWIPC;
    if (::geteuid() != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) {
        std::fprintf(stderr, "no namespace of our own (%s): jackd shares the machine's /dev/shm\n",
                     std::strerror(errno));
        return false;
    }
    // In a user namespace of its own the process keeps its ids, and may mount.
    if ((flags & CLONE_NEWUSER) != 0 &&
        !(WriteFile("/proc/self/setgroups", "deny") &&
          WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
          WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
        std::fprintf(stderr, "cannot map our ids in a user namespace: jackd shares /dev/shm\n");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        std::fprintf(stderr, "cannot mount a /dev/shm of our own (%s): jackd shares the machine's\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

JackServer::JackServer(int cycleFrames) : cycleFrames_(cycleFrames) {
    std::string pattern = (fs::temp_directory_path() / "triadora-jack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    NewName();
}

JackServer::~JackServer() {
    Stop();
    RemoveLeftovers();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void JackServer::NewName() {
    name_ = "triadora-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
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
    failures_.clear();
    // A second try gets half of what is left; the first its own half, so both fit the limit.
    const auto now = Clock::now();
    if (StartOnce(now + limit / 2)) return true;
    jackd_.Stop();
    failures_ += "--- the start that failed, under " + name_ + ":\n" + Log() + "\n";
    RemoveLeftovers();
    if (!exported_) NewName();  // clients that were told the old name keep it
    return StartOnce(now + limit);
}

bool JackServer::StartOnce(Clock::time_point end) {
    RemoveLeftovers();
    probeSaid_.clear();
    const std::string log = folder_ + "/jackd-" + std::to_string(++starts_) + ".log";
    log_ = log;
    // -r: no real-time scheduling, which the machine may not grant; the dummy backend runs its
    // cycles at 48 kHz on the clock. No device reservation over D-Bus is needed. -t: a client
    // gets 10 s, not half a second, to answer a cycle before the server drops it: without
    // real-time scheduling, a busy machine keeps a client from its cycle that long.
    if (!jackd_.Start({"jackd", "-n", name_, "-r", "-t", "10000", "-d", "dummy", "-r", "48000", "-p",
                       std::to_string(cycleFrames_)},
                      servers::CurrentEnvironment({{"HOME", folder_},
                                                   {"JACK_NO_AUDIO_RESERVATION", "1"},
                                                   {"JACK_DEFAULT_SERVER", name_}}),
                      log))
        return false;
    const std::string probe = "ready-probe-" + std::to_string(::getpid());
    std::string said;
    while (Clock::now() < end) {
        if (!jackd_.Running()) {
            probeSaid_ = "jackd ended by itself";
            return false;
        }
        // The socket comes before the server serves: a client that comes in between is
        // refused, so readiness is a client of our own that gets a port.
        if (ClientCanUse(name_, probe, said)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    probeSaid_ = "not ready in time; the last try of a client said:\n" + said;
    return false;
}

void JackServer::Stop() {
    jackd_.Stop();
}

void JackServer::Export() {
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::unsetenv("JACK_PROMISCUOUS_SERVER");
    exported_ = true;
}

std::string JackServer::Log() const {
    std::string text = failures_;
    if (!log_.empty()) text += servers::ReadFile(log_);
    if (!probeSaid_.empty()) text += "\n[probe] " + probeSaid_;
    return text;
}

}  // namespace triadora::test
