// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace servers {

using Environment = std::map<std::string, std::string>;

// One program started by the fixture through QProcess, known by its PID and ended by it, never
// by name. The child dies with the thread that started it (PR_SET_PDEATHSIG), so a test that
// crashes leaves no server behind.
class ChildProcess {
  public:
    ChildProcess();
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
    // Its exit code once it has ended by itself; -1 while running, never started, or ended by
    // a signal.
    int ExitCode() const { return exitCode_; }

  private:
    void Ended();

    std::unique_ptr<QProcess> process_;
    pid_t pid_ = -1;  // read by a watchdog thread (SoundServer::Thaw): kept apart from QProcess
    int exitCode_ = -1;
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

// Runs a helper command (no shell) for at most `timeout` and returns what it printed on stdout
// and stderr together; `env` holds the changes to this process's environment.
std::string RunTool(const std::string& program, const QStringList& arguments,
                    const Environment& env = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The one start of a private Xvfb for the tree's tests (the real-window scenarios get theirs
// through e2e_x_session): `width` x `height` in `xvfb`, waited for until ready; its display
// (":<n>"), or empty when it did not come up (its output is in `logPath`).
std::string StartXvfb(ChildProcess& xvfb, int width, int height, const std::string& logPath,
                      const std::string& program = "Xvfb");

// Environment of this process with `changes` applied (an empty value removes the name).
Environment CurrentEnvironment(const Environment& changes = {});
std::string FindProgram(const std::string& name);
std::string ReadFile(const std::string& path);

}  // namespace servers
