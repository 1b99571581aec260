// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program several times and reports how long it takes to show its window and how
// much memory it holds by then. The program cooperates: with SUITE_STARTUP_PROBE set it
// prints "shown <CLOCK_MONOTONIC ns>" when its first window has painted, then quits.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs the program several times in sequence, each as a forked child whose output comes back
// through a pipe, and prints medians of launch time and peak memory. Parent and child use the same
// monotonic clock, so the child's timestamp minus the parent's start is the launch time. A run
// without a timestamp ends the tool with status 1.
long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// A negative ms marks a run that reported no time.
struct Run {
    double ms = -1;
    double rssMb = 0;
};

Run RunOnce(char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const long long start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv("SUITE_STARTUP_PROBE", "1", 1);
        execv(argv[0], argv);
        _exit(127);
    }
    // While the parent holds this write end, the read loop below can never reach end of file.
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    const auto at = out.find("shown ");
    // Skips the 6 characters of "shown "; a start of 1000000000 and a printed 1250000000 give 250
    // ms.
    if (at != std::string::npos) run.ms = static_cast<double>(std::atoll(out.c_str() + at + 6) - start) / 1e6;
    // Linux reports ru_maxrss in kilobytes, so 51200 becomes 50.
    run.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || runs < 1) {
        std::fprintf(stderr, "usage: startup_probe [--runs N] PROGRAM [ARGS...]\n");
        return 2;
    }
    std::vector<double> times, rss;
    for (int i = 0; i < runs; ++i) {
        const Run r = RunOnce(argv + first);
        if (r.ms < 0) {
            std::fprintf(stderr, "%s did not report its window\n", argv[first]);
            return 1;
        }
        times.push_back(r.ms);
        rss.push_back(r.rssMb);
    }
    std::sort(times.begin(), times.end());
    std::sort(rss.begin(), rss.end());
    // For an even count this takes the upper middle value: index 5 of 10.
    std::printf("%s: shown after %.1f ms (median of %d, min %.1f, max %.1f), peak RSS %.1f MB\n",
                argv[first], times[times.size() / 2], runs, times.front(), times.back(),
                rss[rss.size() / 2]);
    return 0;
}
