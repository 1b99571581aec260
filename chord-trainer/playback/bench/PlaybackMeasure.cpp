// SPDX-License-Identifier: GPL-3.0-or-later
// Opening cost, memory and note-on latency of the built-in synth, measured on the
// real path through SDL. Choose the device with SDL_AUDIODRIVER (dummy or disk work
// on a machine without sound).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OnsetProbe.h"
#include "SynthMidiOutput.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using triadora::SynthMidiOutput;

namespace {

// Times the synth from Open until it is ready to play, then plays one note over and over and
// prints the spread of the onsets that the probe measured. The probe is attached only after
// WaitReady, so loading does not enter the onset figures. Each round plays, releases, sleeps and
// then reads the probe. The exit code is 1 if the synth does not become ready or no onset was
// seen.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The second number in statm is the resident size in pages: 25600 pages of 4096 bytes give 100 MB.
// If the file cannot be read, the result is 0.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 in atoi and is raised to 1, so the loop runs at least
    // once.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::printf("audio driver: %s\n", driver != nullptr ? driver : "(SDL's choice)");

    const double rssBefore = ResidentMb();
    SynthMidiOutput synth;
    const auto t0 = Clock::now();
    const bool opened = synth.Open();
    const auto t1 = Clock::now();
    if (!opened) {
        std::printf("open failed: %s\n", synth.ErrorText().c_str());
        return 1;
    }
    // This waits for the soundfont and also opens and releases the stream once, so the time taken
    // at t2 includes both.
    if (!synth.WaitReady()) {
        std::printf("not ready: %s\n", synth.ErrorText().c_str());
        return 1;
    }
    const auto t2 = Clock::now();
    std::printf("Open() returned after        %7.2f ms\n", Ms(t1 - t0));
    std::printf("soundfont ready after        %7.2f ms  (%s)\n", Ms(t2 - t0),
                synth.Soundfont().c_str());
    std::this_thread::sleep_for(100ms);
    std::printf("resident memory              %7.1f MB before, %.1f MB with the synth loaded\n",
                rssBefore, ResidentMb());

    triadora::OnsetProbe probe;
    synth.WatchOnsets(&probe);
    const std::uint8_t middleC = 60;
    std::vector<double> delays;
    std::vector<double> frames;
    std::int64_t seen = 0;
    for (int i = 0; i < repetitions; ++i) {
        // Each note-on is measured from silence, so the piano's release must have ended.
        synth.NotesOn(std::span(&middleC, 1), 64);
        std::this_thread::sleep_for(60ms);
        synth.NotesOff(std::span(&middleC, 1), 64);
        // Longer than the roughly 0.7 s the stream needs to pause after a note-off, so the next
        // note starts from a paused stream.
        std::this_thread::sleep_for(900ms);
        const auto onset = probe.Last();
        // Last can return the onset of an earlier round again; only a higher count shows that this
        // note was measured.
        if (onset && onset->Count > seen) {
            seen = onset->Count;
            delays.push_back(std::chrono::duration<double, std::milli>(onset->Delay).count());
            frames.push_back(static_cast<double>(onset->Frames));
        }
    }
    if (delays.empty()) {
        std::printf("no onset measured\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::sort(frames.begin(), frames.end());
    const std::size_t n = delays.size();
    // Times and frames were sorted separately, so figures in one column may come from different
    // notes. With 20 notes the median is element 10, the upper of the two middle ones.
    std::printf("note-on to first audible sample handed to the device, %zu notes:\n", n);
    std::printf("  time    min %6.2f  median %6.2f  max %6.2f ms\n", delays.front(), delays[n / 2],
                delays.back());
    std::printf("  frames  min %6.0f  median %6.0f  max %6.0f  (%d Hz, device buffer %d frames = %.2f ms)\n",
                frames.front(), frames[n / 2], frames.back(), SynthMidiOutput::SampleRate,
                SynthMidiOutput::BufferFrames,
                1000.0 * SynthMidiOutput::BufferFrames / SynthMidiOutput::SampleRate);
    // The probe is a local declared after the synth and is destroyed before it, so it is detached
    // and the stream closed while it still exists.
    synth.WatchOnsets(nullptr);
    synth.Close();
    return 0;
}
