// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the sound path:
//   metronome_measure drift     ten minutes of every loop, mixed offline as the callback does
//   metronome_measure latency   request to first frame handed to the device, SDL disk driver
//   metronome_measure cpu       process CPU while playing and while stopped, SDL disk driver
// The real-time parts write the device stream to /dev/null through SDL's disk driver,
// which paces itself like a sound card.
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ClickOnsets.h"
#include "DeviceSoundPlayer.h"
#include "LoopMixer.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits while still turning the Qt event loop, which a plain sleep would leave standing; the
// player needs it to hand on a stop. The short sleep keeps the wait from using a whole core.
void RunFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// User plus system time of the whole process, so the work of other threads, such as an audio
// callback, is included.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Mixes each beat file at both device rates and compares the detected clicks with an even grid.
// The result serves as the exit code: 1 if a click count is wrong or, at 48000 Hz, if an interval
// is not exact.
int Drift() {
    constexpr std::size_t kBlock = 512;
    int failures = 0;
    for (int rate : {48000, 44100}) {
        double worst = 0.0;
        std::size_t exactIntervals = 0;
        std::size_t intervals = 0;
        std::size_t beats = 0;
        for (int number = metronome::kFirstWave; number < metronome::kToneWave; ++number) {
            const auto wave = *metronome::DecodeWave(metronome::BuildWave(number));
            metronome::LoopMixer mixer(rate);
            mixer.Start(&wave);
            ClickOnsets detector;
            std::vector<float> block(kBlock * 2);
            std::size_t done = 0;
            // At 48000 Hz the 28,800,000 frames are exactly 56250 blocks; at 44100 Hz the last
            // block ends at 26,460,160, which is 160 frames beyond the ten minutes.
            for (; done < static_cast<std::size_t>(rate) * 600; done += kBlock) {
                mixer.Mix(block.data(), kBlock, 2);
                detector.Feed(block.data(), kBlock, 2);
            }
            const auto& onsets = detector.Onsets();
            // Loop length in device frames: 6000 samples at 8000 per second make 36000 frames at
            // 48000 Hz and 33075 at 44100 Hz.
            const double period = static_cast<double>(wave.samples.size()) * rate / 8000.0;
            for (std::size_t k = 0; k < onsets.size(); ++k) {
                const double ideal =
                    static_cast<double>(onsets[0]) + static_cast<double>(k) * period;
                // The grid starts at the first detected click, so a constant detection delay does
                // not count, while an error that adds up from loop to loop does.
                worst = std::max(worst, std::abs(static_cast<double>(onsets[k]) - ideal));
                if (k > 0) {
                    ++intervals;
                    // Comparing for equality works because both sides are whole numbers at 48000
                    // Hz, where the factor is 6. At 44100 Hz it is 5.5125, and 11998 samples give
                    // 66138.975 frames, which no interval can equal.
                    if (static_cast<double>(onsets[k] - onsets[k - 1]) == period) ++exactIntervals;
                }
            }
            beats += onsets.size();
            // Whole blocks are mixed, so the stream may run a little past the ten minutes.
            const auto expected =
                static_cast<std::size_t>(std::ceil(static_cast<double>(done) / period));
            // Clicks are due at 0, one period, two periods and so on, so rounding up counts those
            // that start before the end: 28,800,000 / 36000 gives 800.
            if (onsets.size() != expected) ++failures;
        }
        std::printf(
            "device %d Hz, 39 beats x 600 s: %zu clicks, %zu of %zu intervals exactly one file "
            "length, largest distance from the ideal grid %.3f frames (%.4f ms)\n",
            rate, beats, exactIntervals, intervals, worst, worst * 1000.0 / rate);
        if (rate == 48000 && exactIntervals != intervals) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// Times two cases: changing the sound while the device is open, in frames, and starting after the
// idle device has closed, in milliseconds. It returns 1 if no device opens or the idle one does
// not close.
int Latency() {
    metronome::DeviceSoundPlayer player(std::chrono::milliseconds(100));
    player.OpenAndWait();
    if (!player.OpenDevice()) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }
    const auto device = *player.OpenDevice();
    std::printf("device: %d Hz, %d channels, %d frames a buffer\n", device.rate, device.channels,
                device.bufferFrames);
    // The fixed seed repeats the same sequence of delays and sounds in each run, so that results
    // can be compared.
    std::mt19937 random(12345);
    std::vector<double> frames;
    player.Play(273);
    RunFor(std::chrono::milliseconds(100));
    for (int i = 0; i < 300; ++i) {
        // Requests at random moments relative to the device's buffer clock.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        const auto* mixer = player.Mixer();
        // Read before the request is made: if it were read afterwards, the request might already
        // be counted and the wait below would not end.
        const std::uint64_t before = mixer->AppliedRequests();
        const auto asked = Clock::now();
        player.Stop();
        // Picks from 252..291, so the tone is among the sounds as well as the beats.
        player.Play(metronome::kFirstWave + static_cast<int>(random() % 40));
        while (mixer->AppliedRequests() == before) std::this_thread::yield();
        // Takes the time recorded by the mixer, not the time at which this thread notices the new
        // count, so a late wake-up here does not lengthen the result.
        const double seconds = std::chrono::duration<double>(mixer->AppliedAt() - asked).count();
        frames.push_back(seconds * device.rate);
    }
    // The order gives the statistics by index: of 300 values, 150 is the median, 297 the 99th
    // percentile and the last one the maximum.
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (double f : frames) sum += f;
    std::printf(
        "request to first frame handed to the device, %zu requests: mean %.0f, median %.0f, "
        "99th percentile %.0f, max %.0f frames; %zu above one buffer (%d frames, %.2f ms)\n",
        frames.size(), sum / static_cast<double>(frames.size()), frames[frames.size() / 2],
        frames[frames.size() * 99 / 100], frames.back(),
        static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(),
                                               [&](double f) { return f > device.bufferFrames; })),
        device.bufferFrames, device.bufferFrames * 1000.0 / device.rate);

    // A start after the idle device was closed opens it first.
    std::vector<double> reopen;
    const auto* mixer = player.Mixer();  // one mixer for every opening of the device
    for (int i = 0; i < 20; ++i) {
        player.Stop();
        // The stop is handed on once the event loop turns; the device closes once what it
        // had rendered has played and the 100 ms have passed.
        RunFor(std::chrono::milliseconds(20));
        // Without a confirmed close, the next start could meet an open device and the reopening
        // would not be measured.
        if (!player.WaitClosed(std::chrono::seconds(2))) {
            std::fprintf(stderr, "the idle device stayed open\n");
            return 1;
        }
        const std::uint64_t before = mixer->AppliedRequests();
        const auto asked = Clock::now();
        player.Play(273);
        while (mixer->AppliedRequests() == before) std::this_thread::yield();
        reopen.push_back(std::chrono::duration<double>(mixer->AppliedAt() - asked).count() * 1000);
    }
    std::sort(reopen.begin(), reopen.end());
    std::printf("start after the idle device was closed, %zu starts: median %.2f ms, max %.2f ms\n",
                reopen.size(), reopen[reopen.size() / 2], reopen.back());
    return 0;
}

// The phases build on each other: each one measures the state that the calls before it have set
// up, so their order matters. They sleep instead of using RunFor, whose polling would add to the
// CPU time.
int Cpu() {
    const auto measure = [](const char* what, auto&& during) {
        QCoreApplication::processEvents();  // lets a pending pause happen
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        during();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        // CPU time over elapsed time: 0.05 s of CPU in 5 s is 1 % of a core. Several busy threads
        // can bring it above 100 %.
        std::printf("%-34s %.3f %% of a core over %.1f s\n", what,
                    100.0 * (CpuSeconds() - cpu0) / wall, wall);
    };
    metronome::DeviceSoundPlayer player;
    measure("before the first request:",
            [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    player.OpenAndWait();
    RunFor(std::chrono::milliseconds(200));
    measure("device open, never started:",
            [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    player.Play(273);
    measure("playing \"100 Andante\":",
            [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    player.Stop();
    player.Play(291);
    measure("playing the tone:", [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    player.Stop();
    RunFor(std::chrono::milliseconds(200));
    measure("stopped, device paused:",
            [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    // With the 200 ms and the 2 s phase before it, this makes at least 3.2 s since the stop.
    RunFor(std::chrono::milliseconds(1000));  // past the three seconds after which it closes
    // Only a warning: the last phase still runs, but its figure is then for an open device.
    if (player.OpenDevice()) std::fprintf(stderr, "the idle device stayed open\n");
    measure("stopped, device closed:",
            [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* what = argc > 1 ? argv[1] : "";
    // Handled before the SDL variables are set, since this part mixes offline and opens no device.
    if (std::strcmp(what, "drift") == 0) return Drift();
    // The last argument 0 keeps a value that is already in the environment, so a caller can choose
    // another driver. Both variables must be set before a player opens the device.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    if (std::strcmp(what, "latency") == 0) return Latency();
    if (std::strcmp(what, "cpu") == 0) return Cpu();
    std::fprintf(stderr, "usage: %s drift|latency|cpu\n", argv[0]);
    return 2;
}
