// Start-up to the shown dialog, and memory then:
//   metronome_startup <path to metronome> [runs]
// Starts the program with METRONOME_STARTUP_PROBE set, which prints the monotonic clock when
// its dialog first paints and closes it; the time counts from just before fork.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The monotonic clock is shared by the processes of the system, so a time printed by the child can
// be compared with one taken here.
long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path to metronome> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    // Set in the parent, so that each child inherits it through fork and execl.
    setenv("METRONOME_STARTUP_PROBE", "1", 1);
    std::vector<double> ms;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i) {
        int out[2];
        if (pipe(out) != 0) return 1;
        const long long start = NowNs();
        const pid_t child = fork();
        if (child == 0) {
            // The child's standard output becomes the pipe, which is how its report reaches the
            // parent.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit ends the child without flushing stdio buffers
            // copied from the parent.
            _exit(127);
        }
        // The parent must give up its write end, or the read loop would never see the end of the
        // stream.
        close(out[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        int status = 0;
        // Collects the ended child so that no zombie stays behind; its exit status is not looked
        // at.
        waitpid(child, &status, 0);
        long long shown = 0;
        long rssKb = 0;
        // Both numbers are required: a memory field of "?" yields only one conversion and counts
        // as no report.
        if (std::sscanf(text.c_str(), "shown_monotonic_ns=%lld rss=%ld", &shown, &rssKb) != 2) {
            std::fprintf(stderr, "no report from the program: %s\n", text.c_str());
            return 1;
        }
        ms.push_back(static_cast<double>(shown - start) / 1e6);
        rss.push_back(rssKb);
    }
    // Sorted for the median, minimum and maximum; with 20 runs the median is element 10, the upper
    // of the two middle ones.
    std::sort(ms.begin(), ms.end());
    std::sort(rss.begin(), rss.end());
    std::printf(
        "%d runs: start-up to the first paint of the dialog median %.1f ms, min %.1f, "
        "max %.1f; resident memory then median %.1f MB, max %.1f MB\n",
        runs, ms[ms.size() / 2], ms.front(), ms.back(),
        static_cast<double>(rss[rss.size() / 2]) / 1024.0,
        static_cast<double>(rss.back()) / 1024.0);
    return 0;
}
