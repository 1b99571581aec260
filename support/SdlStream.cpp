// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlStream.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace suite {

namespace {

using std::chrono::milliseconds;

// An open device is looked at this often; a wanted one that failed to open is tried again
// this often.
constexpr milliseconds kLookEvery{500};
constexpr milliseconds kRetryEvery{500};
// An open device whose callback has not run for this long has lost its server, whether or not
// SDL noticed: its PipeWire driver goes on waiting for a graph that is gone.
constexpr milliseconds kSilentFor{500};
// At exit the worker is waited for this long; see ~Worker.
constexpr milliseconds kExitWait{300};

// alsa-lib prints its own errors on stderr when SDL probes a machine without a sound card;
// nothing of that is meant for the student.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

struct SdlStream::State {
    State(SoundClient& c, SoundStatus& s, HeardClock& h, Settings o)
        : client(&c), heard(&h), status(&s), settings(o) {}

    std::atomic<SoundClient*> client;
    HeardClock* heard;  // touched only while `client` is set, as the client is
    std::atomic<bool> rendering{false};
    std::atomic<int> channels{2};
    std::atomic<int> rate{48000};
    std::atomic<SoundClock::rep> lastCallback{0};
    LastAudible lastAudible;

    // Under mutex.
    mutable std::mutex mutex;
    SoundStatus* status;
    SoundWish wish;
    bool quit = false;
    // The worker has taken the device on (open, opening, or to be opened): set as it decides,
    // under this lock, so that a server taking over (InUse false) and the worker never both
    // render the client.
    bool active = false;

    // Worker only.
    const Settings settings;
    SDL_AudioDeviceID device = 0;
    SoundClock::time_point retryAt{};

    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        auto& self = *static_cast<State*>(user);
        MakeThisThreadRealtime();
        auto* out = reinterpret_cast<float*>(stream);
        const int channels = self.channels.load(std::memory_order_relaxed);
        const int count = length / static_cast<int>(sizeof(float));
        self.lastCallback.store(SoundClock::now().time_since_epoch().count(), std::memory_order_relaxed);
        // Paired with the destructor's fence: it clears the client, then waits while this is set.
        self.rendering.store(true);
        if (SoundClient* c = self.client.load()) {
            // The buffer asked for now follows the one SDL plays from now on.
            const int frames = count / channels;
            self.heard->Note(static_cast<std::uint64_t>(frames), SoundClock::now(),
                             self.rate.load(std::memory_order_relaxed));
            c->Render(out, frames, channels);
            self.heard->Rendered(frames);
        } else {
            std::fill(out, out + count, 0.0F);
        }
        self.rendering.store(false);
        self.rendering.notify_all();
        self.lastAudible.Note(out, count);
    }

    template <typename Tell>
    void Publish(Tell tell) {
        const std::lock_guard lock(mutex);
        if (!quit) tell(*status);
    }
};

namespace {

// The program's one SDL worker. Streams are kept by shared ownership until their device is
// closed, so a stream destroyed while SDL waits on a hung server leaves nothing dangling.
class Worker {
  public:
    static Worker& Get() {
        static Owner owner;
        return *owner.worker;
    }

    void Add(std::shared_ptr<SdlStream::State> state) {
        const std::lock_guard lock(mutex_);
        streams_.push_back(std::move(state));
    }

    // Started by the first stream that wants SDL: on a desktop with a sound server none does.
    void Poke() {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        poked_ = true;
        wake_.notify_all();
    }

    // A stream gone: closed by the worker once it runs, or simply forgotten if it never ran.
    void Remove(const std::shared_ptr<SdlStream::State>& state) {
        const std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            poked_ = true;
            wake_.notify_all();
            return;
        }
        streams_.erase(std::find(streams_.begin(), streams_.end(), state));
    }

  private:
    // Ends the worker at exit. A worker still inside SDL then waits on a hung server (SDL's
    // own PipeWire or PulseAudio driver, frozen): nothing can end that call, and the program
    // would hang until the server wakes. That worker is left as it is, with everything it
    // uses, and the process ends around it as it would anyway, with the program's own exit
    // status and its output flushed.
    struct Owner {
        Owner() : worker(new Worker) {}
        ~Owner() {
            if (worker->End()) delete worker;
        }
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        Worker* worker;
    };

    Worker() = default;

    // True once the worker is joined (or never ran).
    bool End() {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) return true;
        quit_ = true;
        wake_.notify_all();
        if (!wake_.wait_for(lock, kExitWait, [this] { return finished_; })) return false;
        lock.unlock();
        thread_.join();
        return true;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            auto wake = SoundClock::time_point::max();
            for (std::size_t i = 0; i < streams_.size();) {
                const std::shared_ptr<SdlStream::State> state = streams_[i];
                lock.unlock();
                const auto next = Converge(*state);
                lock.lock();
                if (!next) {
                    streams_.erase(std::find(streams_.begin(), streams_.end(), state));
                    continue;
                }
                wake = std::min(wake, *next);
                ++i;
            }
            if (!poked_) wake_.wait_until(lock, wake);
            poked_ = false;
        }
        std::vector<std::shared_ptr<SdlStream::State>> left = std::move(streams_);
        lock.unlock();
        for (const auto& state : left) Close(*state);
        Stop();
        lock.lock();
        finished_ = true;
        wake_.notify_all();
    }

    // One stream brought to what it wants; when to look again, or nothing once it is done.
    std::optional<SoundClock::time_point> Converge(SdlStream::State& s) {
        SoundWish wish;
        bool quit = false;
        SoundClock::time_point now;
        SoundClock::time_point closeAt;
        bool want = false;
        {
            const std::lock_guard lock(s.mutex);
            wish = s.wish;
            quit = s.quit;
            now = SoundClock::now();
            closeAt = CloseTime(wish, s.lastAudible.Get(), {});
            want = !quit && now < closeAt;
            if (want) s.active = true;
        }
        if (s.device != 0) {
            const auto silent = now - SoundClock::time_point(SoundClock::duration(
                                          s.lastCallback.load(std::memory_order_relaxed)));
            if (want && silent < kSilentFor && SDL_GetAudioDeviceStatus(s.device) != SDL_AUDIO_STOPPED)
                return std::min(now + kLookEvery, closeAt);
            Close(s);
            if (want) {
                // SDL chooses its driver again: a sound server restarted may be there now.
                Stop();
                s.Publish([](SoundStatus& status) { status.Failed("the sound device went away"); });
                s.retryAt = now;  // opened again at once while still wanted
            } else {
                // Let go before it says so: a Hold that follows the close may take the server.
                {
                    const std::lock_guard lock(s.mutex);
                    s.active = false;
                }
                s.Publish([](SoundStatus& status) { status.Closed(); });
            }
        }
        if (!want) {
            const std::lock_guard lock(s.mutex);
            s.active = false;
        }
        if (quit) return std::nullopt;
        if (!want) return SoundClock::time_point::max();
        if (now >= s.retryAt && !Open(s)) s.retryAt = SoundClock::now() + kRetryEvery;
        if (s.device == 0) return s.retryAt;
        return std::min(SoundClock::now() + kLookEvery, closeAt);
    }

    bool Open(SdlStream::State& s) {
        static const bool hinted = [&s] {
            snd_lib_error_set_handler(&QuietAlsaError);
            // Even the disk driver's notices are critical; none is meant for the student.
            SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
            // SDL would take SIGINT and SIGTERM over, and Ctrl+C or kill would no longer end us.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            // The name the desktop's volume control shows for our stream.
            SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, s.settings.appName);
            return true;
        }();
        (void)hinted;
        // Kept started between devices: starting SDL's PipeWire driver takes some 10 ms. It is
        // stopped after a failure, so that the next try chooses the driver again: a program
        // started before its sound server finds the server once it is there.
        if (!started_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                const std::string why = SDL_GetError();
                s.Publish([&](SoundStatus& status) { status.Failed(why); });
                return false;
            }
            started_ = true;
        }
        SDL_AudioSpec want{};
        want.freq = s.settings.rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(s.settings.channels);
        want.samples = static_cast<Uint16>(s.settings.frames);
        want.callback = &SdlStream::State::Callback;
        want.userdata = &s;
        SDL_AudioSpec have{};
        const int changes = s.settings.followDevice
                                ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE
                                : 0;
        // Opened paused: the client learns the format before the first callback.
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
        if (id == 0) {
            const std::string why = SDL_GetError();
            Stop();
            s.Publish([&](SoundStatus& status) { status.Failed(why); });
            return false;
        }
        s.device = id;
        ++openDevices_;
        const SoundFormat format{have.freq, have.channels, have.samples};
        s.channels.store(have.channels, std::memory_order_relaxed);
        s.rate.store(have.freq, std::memory_order_relaxed);
        s.lastCallback.store(SoundClock::now().time_since_epoch().count(), std::memory_order_relaxed);
        s.lastAudible.Now();
        {
            const std::lock_guard lock(s.mutex);
            if (s.quit) return true;  // closed by the next Converge
            if (SoundClient* c = s.client.load()) {
                s.heard->Forget();  // no callback runs yet: nothing of the new device is heard
                c->Opened(format);
            }
        }
        SDL_PauseAudioDevice(id, 0);
        s.Publish([&](SoundStatus& status) { status.Open(format); });
        return true;
    }

    void Close(SdlStream::State& s) {
        if (s.device == 0) return;
        SDL_CloseAudioDevice(s.device);  // the callback has returned for good after this
        s.device = 0;
        --openDevices_;
    }

    // SDL's audio stopped, unless a device of another stream still plays.
    void Stop() {
        if (!started_ || openDevices_ > 0) return;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        started_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<SdlStream::State>> streams_;
    bool poked_ = false;
    bool quit_ = false;
    // Worker thread only.
    bool started_ = false;
    int openDevices_ = 0;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace

SdlStream::SdlStream(SoundClient& client, SoundStatus& status, HeardClock& heard,
                     Settings settings)
    : state_(std::make_shared<State>(client, status, heard, settings)) {
    Worker::Get().Add(state_);
}

SdlStream::~SdlStream() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    // The fence with the callback: once the client is cleared, a Render that began before
    // is waited for, and none begins after.
    state_->client.store(nullptr);
    while (state_->rendering.load()) state_->rendering.wait(true);
    Worker::Get().Remove(state_);
}

void SdlStream::Follow(const SoundWish& wish) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->wish = wish;
    }
    Worker::Get().Poke();
}

bool SdlStream::InUse() const {
    const std::lock_guard lock(state_->mutex);
    return state_->active ||
           SoundClock::now() < CloseTime(state_->wish, state_->lastAudible.Get(), {});
}

}  // namespace suite
