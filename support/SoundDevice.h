// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace suite {

// One output stream, run by a thread of its own: on the desktop's sound server when it speaks
// the PulseAudio protocol (PulseAudio, or PipeWire with pipewire-pulse), else on the default
// SDL2 sound device (ALSA, or the driver SDL_AUDIODRIVER names). Every call that may wait on
// the sound server (start-up, open, close) happens on that thread, so no call of the
// user-interface thread waits longer than it asks to. The thread also notices a device that
// went away (a sound server restarted, a headset unplugged), opens a new one while the stream
// is still wanted, and gives the audio thread real-time scheduling where the system allows it.
//
// On a sound server the stream keeps a queue long enough that a machine stopped for a tenth of
// a second does not run it dry; changes of sound need not wait for it (DropQueued). A stream
// that is no longer wanted is paused there rather than closed: the server sleeps all the same,
// and the next sound starts sooner.
//
// SDL2 and libpulse are loaded on first use, not linked: SDL pulls some fifty libraries in.
class SoundDevice {
  public:
    struct Format {
        int rate = 0;
        int channels = 0;
        int frames = 0;  // per callback
    };

    class Client {
      public:
        virtual ~Client() = default;
        // Device thread, each time a stream has opened and before it starts.
        virtual void Opened(const Format& format) = 0;
        // Audio thread: `frames` interleaved float frames of `channels` channels.
        virtual void Render(float* out, int frames, int channels) = 0;
        // What was rendered and not yet heard has been thrown away: the next Render is heard
        // at once. No Render runs meanwhile.
        virtual void Dropped() {}
    };

    struct Options {
        const char* appName = "";
        int rate = 48000;
        int channels = 2;
        int frames = 2048;
        // Take the device's own rate and channel count instead of converting to ours.
        bool followDevice = false;
        // Streams sharing this count as quiet only while all of them are (see ReleaseWhenQuiet):
        // on PulseAudio, closing one stream while another plays can leave a gap in the other.
        std::shared_ptr<std::atomic<std::int64_t>> audibleTogether;
        // What the sound server holds of ours: enough to outlast a stalled machine.
        std::chrono::milliseconds queue{200};
    };

    SoundDevice(Client& client, Options options);
    // Waits a short while for the device thread; a thread held up by a hung server is left
    // behind, and Render is never called again after this returns.
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Sets a stream up on the sound server ahead of the first sound, paused, so that the first
    // Hold sounds as soon as later ones do. Returns at once. Does nothing off a server, and
    // tells nothing when it fails: the first Hold tries again.
    void Prepare();
    // The stream is wanted: open it now if it is closed. Returns at once, with whether the
    // stream is open already (and stays so, being held).
    bool Hold();
    // Close the stream once `after` has passed without another Hold. Returns at once.
    void Release(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // Close the stream once what it plays has stayed below -80 dBFS for `quietFor`: a sound
    // that rings out (a piano's release) is heard to its end, and not a moment longer.
    void ReleaseWhenQuiet(std::chrono::milliseconds quietFor);

    // Throws away what the stream has queued and not played yet, so a change of sound is heard
    // at once: the client's Dropped runs, then Render is asked again. On an SDL device, whose
    // queue is one buffer, it does nothing. Waits at most for one Render to finish.
    void DropQueued();

    // Waits up to `limit` for the stream to be open, or for the attempt that Hold started to
    // fail. True when it is open.
    bool WaitOpen(std::chrono::milliseconds limit) const;
    // Waits up to `limit` for the stream to be closed.
    bool WaitClosed(std::chrono::milliseconds limit) const;

    std::optional<Format> Opened() const;
    // Why the last attempt to open failed (SDL's words), or that the device went away; empty
    // while the stream plays.
    std::string Error() const;
    // Streams opened so far.
    std::uint64_t Opens() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace suite
