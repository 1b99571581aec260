// SPDX-License-Identifier: GPL-3.0-or-later
// Opening cost, memory and note-on latency of the built-in synth, measured on the real path
// through SDL's disk driver, from outside: the device's file is watched for the first audible
// sample after each note-on, so the program needs no probe of its own.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

constexpr float AudibleLevel = 1e-5F;  // -100 dBFS: the synth writes exact zeros when idle
constexpr long FrameBytes = 2 * sizeof(float);

long FileFrames(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) / FrameBytes : 0;
}

// How many frames after `from` the first audible sample came, once the device has written it;
// nothing by `limit`.
std::optional<long> FirstAudible(std::ifstream& file, const std::string& path, long from,
                                 Clock::time_point limit) {
    std::vector<float> buffer;
    long at = from;
    long start = from;
    while (Clock::now() < limit) {
        const long written = FileFrames(path);
        // A stream that had paused opens the device anew, and the disk driver starts its file
        // again: the note is then its first sound.
        if (written < at) at = start = 0;
        if (written > at) {
            buffer.resize(static_cast<std::size_t>((written - at) * 2));
            file.clear();
            file.seekg(at * FrameBytes);
            file.read(reinterpret_cast<char*>(buffer.data()),
                      static_cast<std::streamsize>(buffer.size() * sizeof(float)));
            const auto audible = std::find_if(buffer.begin(), buffer.end(),
                                              [](float v) { return std::fabs(v) > AudibleLevel; });
            if (audible != buffer.end()) return at + (audible - buffer.begin()) / 2 - start;
            at = written;
        }
        std::this_thread::sleep_for(100us);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/playback-measure-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    const std::string device = std::string(folder) + "/device.f32";
    // The disk driver writes each buffer as the device takes it, at the clock's pace.
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    std::printf("audio driver: disk, watched from outside\n");

    const double rssBefore = ResidentMb();
    SynthMidiOutput synth;
    const auto t0 = Clock::now();
    const bool opened = synth.Open();
    const auto t1 = Clock::now();
    if (!opened) {
        std::printf("open failed: %s\n", synth.ErrorText().c_str());
        return 1;
    }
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

    std::ifstream file(device, std::ios::binary);
    const std::uint8_t middleC = 60;
    std::vector<double> delays;
    std::vector<double> frames;
    for (int i = 0; i < repetitions; ++i) {
        // Each note-on is measured from silence, so the piano's release must have ended.
        const long before = FileFrames(device);
        const auto sent = Clock::now();
        synth.NotesOn(std::span(&middleC, 1), 64);
        const auto onset = FirstAudible(file, device, before, sent + 2s);
        const auto heard = Clock::now();
        std::this_thread::sleep_for(60ms);
        synth.NotesOff(std::span(&middleC, 1), 64);
        std::this_thread::sleep_for(900ms);
        if (onset) {
            delays.push_back(Ms(heard - sent));
            frames.push_back(static_cast<double>(*onset));
        }
    }
    if (delays.empty()) {
        std::printf("no onset measured\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::sort(frames.begin(), frames.end());
    const std::size_t n = delays.size();
    std::printf("note-on to first audible sample handed to the device, %zu notes:\n", n);
    std::printf("  time    min %6.2f  median %6.2f  max %6.2f ms\n", delays.front(), delays[n / 2],
                delays.back());
    std::printf("  frames  min %6.0f  median %6.0f  max %6.0f  (%d Hz, device buffer %d frames = %.2f ms)\n",
                frames.front(), frames[n / 2], frames.back(), SynthMidiOutput::SampleRate,
                SynthMidiOutput::BufferFrames,
                1000.0 * SynthMidiOutput::BufferFrames / SynthMidiOutput::SampleRate);
    synth.Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
