// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <csignal>
#include <fstream>
#include <sstream>

namespace servers {

namespace {

// Shared by Start and RunTool; the result holds exactly the names in env, so nothing of this
// process's own environment slips in unless the caller put it there.
QProcessEnvironment ToQt(const Environment& env) {
    QProcessEnvironment qt;
    for (const auto& [name, value] : env)
        qt.insert(QString::fromStdString(name), QString::fromStdString(value));
    return qt;
}

}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    Stop();
}

// Returns true only once the program is running. An unknown program or a failed start leaves a
// line in the log and no process behind.
bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& logPath, int* stdoutFd) {
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        std::ofstream(logPath, std::ios::app) << argv[0] << ": not installed\n";
        return false;
    }
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other children; a stray copy of the writing end would
    // hold back end-of-file from the reader.
    if (stdoutFd != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    process_ = std::make_unique<QProcess>();
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    process_->setProgram(QString::fromStdString(program));
    process_->setArguments(arguments);
    process_->setProcessEnvironment(ToQt(env));
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QString::fromStdString(logPath), QIODevice::Append);
    process_->setStandardErrorFile(QString::fromStdString(logPath), QIODevice::Append);
    // In the child, after QProcess has set up its channels and before exec: only system calls.
    const pid_t parent = ::getpid();
    const int pipeWrite = pipeFds[1];
    process_->setChildProcessModifier([parent, pipeWrite] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would ever
        // come; a changed parent PID shows it.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);  // a terminal's Ctrl+C reaches the test, which ends its children
        // Replaces the log file QProcess put on stdout. The duplicate does not inherit
        // close-on-exec, so it survives into the program.
        if (pipeWrite >= 0) ::dup2(pipeWrite, 1);
    });
    process_->start();
    const bool started = process_->waitForStarted();
    if (stdoutFd != nullptr) {
        ::close(pipeFds[1]);
        // From here the caller owns the reading end and must close it.
        if (started) {
            *stdoutFd = pipeFds[0];
        } else {
            ::close(pipeFds[0]);
        }
    }
    if (!started) {
        std::ofstream(logPath, std::ios::app)
            << argv[0] << ": " << process_->errorString().toStdString() << "\n";
        process_.reset();
        return false;
    }
    pid_ = static_cast<pid_t>(process_->processId());
    exitCode_ = -1;
    return true;
}

// Needs a live process_. After a signal exitCode_ keeps the -1 set by Start; clearing pid_ keeps
// Signal from reaching a later process given the same number.
void ChildProcess::Ended() {
    if (process_->exitStatus() == QProcess::NormalExit) exitCode_ = process_->exitCode();
    process_.reset();
    pid_ = -1;
}

// Not a plain query: the zero-timeout wait notices an exit without an event loop, and Ended then
// records the code and drops the QProcess.
bool ChildProcess::Running() {
    if (!process_) return false;
    if (process_->state() == QProcess::NotRunning || process_->waitForFinished(0)) {
        Ended();
        return false;
    }
    return true;
}

// The guard matters: kill with -1 would signal every process this user may signal, and 0 the
// caller's own group.
void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

// A stopped process keeps SIGTERM pending until it is continued, so SIGCONT follows it; otherwise
// a frozen child would use up the whole grace.
void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Running()) return;
    process_->terminate();
    Signal(SIGCONT);
    if (process_->waitForFinished(static_cast<int>(grace.count()))) {
        Ended();
        return;
    }
    Kill();
}

// True also when nothing was running. On false the call may have taken limit plus Stop's default
// grace of 3 s.
bool ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (!Running()) return true;
    if (process_->waitForFinished(static_cast<int>(limit.count()))) {
        Ended();
        return true;
    }
    Stop();
    return false;
}

void ChildProcess::Kill() {
    if (!Running()) return;
    process_->kill();
    process_->waitForFinished(-1);
    Ended();
}

// The vector is built at its final size because ChildProcess can be neither copied nor moved.
BusyLoad::BusyLoad(int processes) : children_(static_cast<std::size_t>(processes)) {
    for (auto& child : children_)
        child.Start({"sh", "-c", "while :; do :; done"}, CurrentEnvironment(), "/dev/null");
}

// Kill skips the grace period that Stop would allow each child in turn.
BusyLoad::~BusyLoad() {
    for (auto& child : children_) child.Kill();
}

std::string RunTool(const std::string& program, const QStringList& arguments,
                    const Environment& env, std::chrono::milliseconds timeout) {
    QProcess tool;
    tool.setProcessEnvironment(ToQt(CurrentEnvironment(env)));
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    tool.start(QString::fromStdString(program), arguments);
    // Also false when the tool failed to start; after a timeout, what it printed until then is
    // still returned.
    if (!tool.waitForFinished(static_cast<int>(timeout.count()))) {
        tool.kill();
        tool.waitForFinished(-1);
    }
    return tool.readAll().toStdString();
}

std::string StartXvfb(ChildProcess& xvfb, int width, int height, const std::string& logPath,
                      const std::string& program) {
    int fd = -1;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (!xvfb.Start(
            {program, "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
            CurrentEnvironment(), logPath, &fd))
        return {};
    // The display's number, on a line of its own once the server is ready.
    std::string number;
    char digit = 0;
    pollfd ready{fd, POLLIN, 0};
    // The 15 s limit applies to each byte, not the whole line. End-of-file, when the server exits
    // early, ends the loop too; "12\n" becomes ":12".
    while (::poll(&ready, 1, 15000) == 1 && ::read(fd, &digit, 1) == 1 && digit != '\n')
        number += digit;
    ::close(fd);
    if (number.empty()) xvfb.Stop();
    return number.empty() ? std::string() : ":" + number;
}

Environment CurrentEnvironment(const Environment& changes) {
    Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        env[name.toStdString()] = system.value(name).toStdString();
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    return env;
}

// Searches PATH first, then fixed directories that PATH may lack; empty when neither has it.
std::string FindProgram(const std::string& name) {
    const QString qname = QString::fromStdString(name);
    QString found = QStandardPaths::findExecutable(qname);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            qname,
            {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin")});
    return found.toStdString();
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace servers
