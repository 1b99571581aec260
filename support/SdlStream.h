// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "SoundRoute.h"

namespace suite {

// The default SDL2 sound device (ALSA, or the driver SDL_AUDIODRIVER names), for a machine
// with no sound server of the PulseAudio protocol, following what the window's thread wants
// of it (Follow). Its queue is one device buffer: the device is closed, not paused, when it is
// no longer wanted, and opened anew at the next sound.
//
// Threads:
// - Any thread: the constructor, the destructor, Follow, InUse.
// - The program's one SDL worker (a thread owned by a static of this file, started when a
//   stream first wants SDL, joined at exit; one still inside SDL then, on a hung server, is
//   left to the process's end, which keeps the program's exit status):
//   every call of SDL's that may wait (start, open, close), the client's Opened, and a look
//   twice a second at an open device, since SDL 2 reports a lost one only through its event
//   queue, which the programs do not pump. SDL's audio functions are not safe from two
//   threads at once; one worker also keeps them apart.
// - SDL's audio thread: the client's Render.
// Locks: the worker's queue lock, then a stream's own lock, then SoundStatus's (a leaf). No SDL
// call is made with any of them held.
class SdlStream {
  public:
    struct Settings {
        const char* appName = "";
        int rate = 48000;
        int channels = 2;
        int frames = 2048;
        bool followDevice = false;
    };

    // `heard` is told what the callback renders and when it is heard (SDL's mixed frames less
    // its buffer); like the client, it is not touched after the destructor.
    SdlStream(SoundClient& client, SoundStatus& status, HeardClock& heard, Settings settings);
    // Returns at once, even while the worker waits in SDL on a hung server: the device is then
    // closed by the worker when SDL returns. The client and the status are not touched after
    // it (at most one Render, running as it is called, is waited for).
    ~SdlStream();
    SdlStream(const SdlStream&) = delete;
    SdlStream& operator=(const SdlStream&) = delete;

    void Follow(const SoundWish& wish);
    // Wanted now, or the device is open or about to be: while false, the worker opens nothing
    // until the next Follow, and another way may render the client.
    bool InUse() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace suite
