// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SoundRoute.h"

namespace suite {

class PulseStream;
class SdlStream;

// One output stream of a program, as its window's thread sees it: held while a sound plays,
// released when it ends. It goes to the desktop's sound server when that speaks the PulseAudio
// protocol (PulseAudio, or PipeWire with pipewire-pulse), through the program's one connection
// (PulseStream); else to SDL2's default device (SdlStream: ALSA, or the driver SDL_AUDIODRIVER
// names). Nothing here waits on the server: every call returns at once, but WaitOpen and
// WaitClosed, which wait as long as they are told to.
//
// A key press reaches the server like this: the window's thread changes what the client will
// render (a loop, a chord) through a hand-off that cannot block, then calls Hold (the stream
// plays: resumed, or opened) and DropQueued (what the server holds of the old sound is thrown
// away). The client's Render then fills the queue on the audio thread, written over what the
// server held, and the new sound is heard within one server cycle.
// See docs/sound.md.
//
// Threads: every method on the window's thread (WaitOpen, WaitClosed and the getters on any).
// The client is called as SoundClient says: Render on the audio thread, Opened with no Render
// running (under the loop lock, or on the SDL worker), Dropped on the caller of DropQueued. The
// heard position is written by the audio thread (and the loop thread's timing reports) and read
// lock-free by anyone.
// Locks: those of PulseStream and SdlStream, never one of this class's own.
//
// Hold on a paused stream returns false and the stream is open (Opened, WaitOpen) only once
// the server has said it plays: on a frozen server, WaitOpen runs out and the caller can say
// so, rather than the sound coming whenever the server wakes.
class SoundDevice {
  public:
    using Format = SoundFormat;
    using Client = SoundClient;

    struct Options {
        const char* appName = "";
        int rate = 48000;
        int channels = 2;
        int frames = 2048;  // SDL's device buffer
        // Take the device's own rate and channel count instead of converting to ours.
        bool followDevice = false;
        // What the sound server holds of ours: enough to outlast a stalled machine.
        std::chrono::milliseconds queue{200};
        // Between tries to reach a sound server that went away (a server that starts is taken
        // at once where the session bus says so). Tests make it long.
        RetrySchedule serverRetry{};
        // How much of it plays before the server asks for more; each ask wakes the program.
        // PulseAudio runs its sink (with no other stream) queue - 2 * request ahead. Unset: a
        // fifth of the queue, at most 40 ms.
        std::optional<std::chrono::milliseconds> request{};
    };

    SoundDevice(Client& client, Options options);
    // Returns at once, whatever the server does; the client is not called after it.
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Sets a stream up on the sound server ahead of the first sound, paused, so that the first
    // Hold sounds as soon as later ones do. Does nothing off a server, and tells nothing when
    // it fails: the first Hold tries again.
    void Prepare();
    // The stream is wanted: it plays, opened or resumed if it was not. Returns whether it is
    // open already (and stays so, being held).
    bool Hold();
    // Close (pause) the stream once `after` has passed without another Hold.
    void Release(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // Close (pause) the stream once what it plays has stayed below -80 dBFS for `quietFor`:
    // a sound that rings out (a piano's release) is heard to its end, and not a moment longer.
    void ReleaseWhenQuiet(std::chrono::milliseconds quietFor);
    // Throws away what the server holds and has not played, so a change of sound is heard at
    // once: the client's Dropped runs, then Render is asked again. Nothing on SDL's device,
    // whose queue is one buffer.
    void DropQueued();
    // How much the server holds of ours from now on (Options::queue at first). Nothing on
    // SDL's device.
    void SetQueue(std::chrono::milliseconds queue);
    // The queue the server granted, as it last said (for tests and measuring); zero off a
    // server.
    std::chrono::milliseconds QueueLength() const;

    // Waits up to `limit` for the stream to be open, or for the attempt that Hold started to
    // fail. True when it is open.
    bool WaitOpen(std::chrono::milliseconds limit) const;
    // Waits up to `limit` for the stream to be closed.
    bool WaitClosed(std::chrono::milliseconds limit) const;

    std::optional<Format> Opened() const;
    // Why the last attempt to open failed, or that the device went away; empty while it plays.
    std::string Error() const;
    // Streams opened (or resumed) so far.
    std::uint64_t Opens() const;

    // The frame the listener hears now, counted over every frame the client has rendered in
    // this device's life (as a client counts what it renders), by the stream's own timing:
    // libpulse's timing reports, interpolated between them; on SDL's device, the frames it
    // mixed less its buffer. None while no stream plays, and after a pause, a new stream or a
    // drop until the stream has told where it is. Any thread; it never waits.
    using Heard = HeardClock::Heard;
    std::optional<Heard> HeardNow() const;

  private:
    void Follow();

    SoundWish wish_;
    SoundStatus status_;
    HeardClock heard_;
    // Destroyed first, in this order: after them nothing calls the client or the status.
    std::unique_ptr<SdlStream> sdl_;
    std::unique_ptr<PulseStream> server_;
};

}  // namespace suite
