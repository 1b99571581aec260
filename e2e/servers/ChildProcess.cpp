// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace servers {

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& logPath, int* stdoutFd) {
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        std::ofstream(logPath, std::ios::app) << argv[0] << ": not installed\n";
        return false;
    }
    // Everything the child needs is built before fork: after it only system calls.
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return false;
    int pipeFds[2] = {-1, -1};
    if (stdoutFd != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(log);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);  // a terminal's Ctrl+C reaches the test, which ends its children
        const int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::dup2(stdoutFd != nullptr ? pipeFds[1] : log, 1);
        ::dup2(log, 2);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    if (stdoutFd != nullptr) {
        ::close(pipeFds[1]);
        if (pid < 0) {
            ::close(pipeFds[0]);
        } else {
            *stdoutFd = pipeFds[0];
        }
    }
    if (pid < 0) return false;
    pid_ = pid;
    status_ = -1;
    return true;
}

bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        status_ = done == pid_ ? status : 0;
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::Running() {
    return !Reap(false);
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);
    const auto end = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < end) {
        if (Reap(false)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
}

bool ChildProcess::Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Reap(false)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Stop();
    return false;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Reap(true);
}

BusyLoad::BusyLoad(int processes) : children_(static_cast<std::size_t>(processes)) {
    for (auto& child : children_)
        child.Start({"sh", "-c", "while :; do :; done"}, CurrentEnvironment(), "/dev/null");
}

BusyLoad::~BusyLoad() {
    for (auto& child : children_) child.Kill();
}

std::string StartXvfb(ChildProcess& xvfb, int width, int height, const std::string& logPath) {
    int fd = -1;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (!xvfb.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen},
                    CurrentEnvironment(), logPath, &fd))
        return {};
    // The display's number, on a line of its own once the server is ready.
    std::string number;
    char digit = 0;
    while (::read(fd, &digit, 1) == 1 && digit != '\n') number += digit;
    ::close(fd);
    return number.empty() ? std::string() : ":" + number;
}

Environment CurrentEnvironment(const Environment& changes) {
    Environment env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    return env;
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr && *path != 0 ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    for (const char* fallback : {"/usr/bin/", "/bin/", "/usr/sbin/"}) {
        const std::string candidate = fallback + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace servers
