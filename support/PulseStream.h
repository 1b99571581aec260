// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "PulseConnection.h"
#include "SoundRoute.h"

struct pa_stream;
struct pa_buffer_attr;
struct pa_operation;

namespace suite {

// One playback stream on the program's connection to the sound server, following what the
// window's thread wants of it (Follow). The server holds a queue long enough to outlast a
// machine that stops for a tenth of a second; a change of sound need not wait for it
// (DropQueued). A stream no longer wanted is paused (corked), not closed: the server may sleep
// as with no stream at all, and a resumed stream sounds sooner than a new one (PipeWire takes
// 25-35 ms to set a new one up). A stream lost with its server is made again, by itself, while
// it is still wanted; tries in a row that find none wait longer and longer (up to 4 s), and a
// server that starts meanwhile, where the session bus tells of it, is tried at once.
//
// The server must answer a new stream, and a resume, within PulseConnection::kAnswerLimit; if
// it does not, the connection is taken for hung and dropped with everything on it. The stream
// is open (SoundStatus) only once the server has said so. Nothing of a stream outlives it:
// every operation that calls back with `this` is cancelled when the stream is dropped, its
// timers are cancelled, and a stream still being made is handed to the connection, which ends
// it as soon as the server has made it.
//
// Threads:
// - The window's thread: the constructor, the destructor, Prepare, Follow, DropQueued,
//   SetQueue. Each takes the connection's lock for a few libpulse calls that do not wait on
//   the server.
// - libpulse's loop thread: everything else, lock held: Render (the server's write requests
//   and the new sound written over the queue), the server's answers, the timing reports that
//   tell `heard`, the timers that pause a released stream, retry a lost one and give up on an
//   unanswered server, and a server started (ServerStarted), which cuts a retry's wait short.
// - Either, with the lock held and no Render running: the client's Opened (a stream made, on
//   the loop thread; a paused one resumed, on the thread whose Follow resumed it), and
//   `noServer` (on the loop thread, or on the window's thread when a connection cannot even
//   be started).
// Locks: the connection's loop lock, then SoundStatus's (a leaf); `noServer` takes SDL's
// worker and stream locks inside the loop lock.
class PulseStream final : PulseConnection::Listener {
  public:
    // How much the server holds of ours, how much it lets play before asking for more, and
    // on PipeWire the graph cycle asked for (frames at 48 kHz): a sound starts within one.
    struct QueueShape {
        std::chrono::milliseconds queue{200};
        std::chrono::milliseconds request{40};
        int pipeWireCycle = 512;
        bool operator==(const QueueShape&) const = default;
    };

    struct Settings {
        const char* appName = "";
        int rate = 48000;
        int channels = 2;
        // Take the server's rate and channel count instead of having it convert ours.
        bool followDevice = false;
        QueueShape queue;
        // Between tries to reach a server that went away; one that refused us or did not
        // answer waits twice as long.
        RetrySchedule retry;
    };

    // `noServer`: a stream was wanted and nobody answers at the server's socket; another way
    // to the sound card may work. Loop thread, with what is wanted now; the stream then
    // follows nothing more until Reclaim.
    // `heard` is told what the client renders and, from the server's timing reports (with
    // libpulse's interpolation), how much of it is still to be heard.
    PulseStream(std::shared_ptr<PulseConnection> connection, SoundClient& client, SoundStatus& status,
                HeardClock& heard, Settings settings,
                std::function<void(const SoundWish&)> noServer);
    // Returns at once, whatever the server does; the client is not called after it.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Sets the stream up paused ahead of the first sound, so the first sounds as soon as later
    // ones do. Tells nothing when it fails: the first Follow tries again.
    void Prepare();
    // Plays while `wish` holds it, pauses once it lets go. False, doing nothing, after the
    // stream handed over to another way (noServer) and until Reclaim.
    bool Follow(const SoundWish& wish);
    // Throws away what the server holds and has not played; the client's Dropped runs, then
    // the next Render is heard at once. A flush would leave the stream empty until the new
    // sound arrives, and the server plays a hole meanwhile (a held key breaks off: a graph
    // cycle on PipeWire; on PulseAudio, whenever the loop thread answers the request after the
    // sink's next mix, 18 ms seen under load). So the new sound is written over the queue from
    // the point the server reads next, on the loop thread, and the old sound plays until it
    // arrives; PulseAudio then rewinds its sink to it, so it starts at once there too.
    void DropQueued();
    // A new length for the server's queue, from now on and for the streams made again later.
    // A short one bounds what a DropQueued throws away (what the client rendered ahead and no
    // one heard), at the cost of less time to ride out a stalled machine.
    void SetQueue(const QueueShape& queue);
    // The queue the server granted the stream, as it last said; zero before it did.
    SoundClock::duration QueueLength() const;
    bool HandedOver() const;
    void Reclaim();

  private:
    enum class Stage { None, Connecting, Paused, Playing };

    void ConnectionChanged(PulseConnection::State state) override;
    void ServerStarted() override;
    static void StreamChanged(pa_stream* stream, void* self);
    static void Requested(pa_stream* stream, std::size_t bytes, void* self);
    void Fill(std::size_t bytes);
    static void QueueSet(pa_stream* stream, int success, void* self);
    static void TimingUpdated(pa_stream* stream, void* self);
    static void TimingAnswered(pa_stream* stream, int success, void* self);
    void NoteHeard();
    static void Resumed(pa_stream* stream, int success, void* self);
    static std::int64_t GrantedQueueFrames(pa_stream* stream);
    // The queue in the stream's own format: with followDevice the server takes the bytes in
    // the device's rate and channel count, not in those asked for.
    pa_buffer_attr BufferAttr(int rate, int channels) const;
    void ApplyQueue();
    // An operation that calls back with `this`: cancelled when the stream is dropped.
    void Track(pa_operation* op);
    // The server must answer by kAnswerLimit (a stream made, a resume), or it is hung.
    void AwaitAnswer();

    void Converge();
    void Create(bool paused);
    void Play();
    void Pause();
    void Drop();
    void Lose(const std::string& why);
    // After a failure; `refused`: the server is there and would not take us, or did not answer.
    void RetryLater(bool refused);
    void ArmClose();
    bool Wanted() const;
    SoundClock::duration Queued() const;

    const std::shared_ptr<PulseConnection> connection_;
    SoundClient& client_;
    SoundStatus& status_;
    HeardClock& heard_;
    const Settings settings_;
    const std::function<void(const SoundWish&)> noServer_;

    // Under the loop lock.
    QueueShape queue_;
    QueueShape queueAsked_;  // what the stream was last asked for
    SoundWish wish_;
    bool prepare_ = false;
    bool handedOver_ = false;
    bool everReady_ = false;   // a stream of ours has been ready on a server this session
    bool startPaused_ = false;
    pa_stream* stream_ = nullptr;
    Stage stage_ = Stage::None;
    SoundFormat format_{};
    std::int64_t queueFrames_ = 0;
    PulseConnection::Timer* closeTimer_ = nullptr;
    PulseConnection::Timer* retryTimer_ = nullptr;
    PulseConnection::Timer* answerTimer_ = nullptr;
    std::vector<pa_operation*> pending_;  // each with a reference of ours
    // Resumes asked of the stream, and answered: it is open once the server has them all.
    std::uint64_t resumesAsked_ = 0;
    std::uint64_t resumesAnswered_ = 0;
    // Retries in a row that found no server (or no stream): each waits twice as long.
    int retriesInARow_ = 0;
    // A new sound to be written over the queue (PipeWire), at the next request or sooner.
    PulseConnection::Timer* overwriteTimer_ = nullptr;
    bool overwrite_ = false;
    LastAudible lastAudible_;
};

}  // namespace suite
