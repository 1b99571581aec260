// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace servers {

using Environment = std::map<std::string, std::string>;

// One program started by the fixture, known by its PID and ended by it, never by name.
// The child dies with the thread that started it (PR_SET_PDEATHSIG), so a test that
// crashes leaves no server behind.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv with exactly `env`; stdout and stderr are appended to `logPath`, unless
    // `stdoutFd` is given: then stdout is a pipe whose reading end it receives.
    bool Start(const std::vector<std::string>& argv, const Environment& env,
               const std::string& logPath, int* stdoutFd = nullptr);
    pid_t Pid() const { return pid_; }
    bool Running();
    void Signal(int signal) const;
    // SIGTERM (and SIGCONT, should it be stopped), up to `grace` to exit, then SIGKILL.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // Waits up to `limit` for it to end by itself, then ends it as Stop does.
    bool Wait(std::chrono::milliseconds limit);
    // SIGKILL at once, as a crash.
    void Kill();
    // The exit status once it has ended (-1 while running or never started).
    int ExitStatus() const { return status_; }

  private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    int status_ = -1;
};

// Both cores kept busy at normal priority by plain shell loops, for as long as it lives.
class BusyLoad {
  public:
    explicit BusyLoad(int processes = 2);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

  private:
    std::vector<ChildProcess> children_;
};

// Starts a private Xvfb of `width` x `height` in `xvfb` and waits until it is ready; its display
// (":<n>"), or empty when it did not come up (its output is in `logPath`).
std::string StartXvfb(ChildProcess& xvfb, int width, int height, const std::string& logPath);

// Environment of this process with `changes` applied (an empty value removes the name).
Environment CurrentEnvironment(const Environment& changes = {});
std::string FindProgram(const std::string& name);
std::string ReadFile(const std::string& path);

}  // namespace servers
