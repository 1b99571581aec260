// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDevice.h"

#include "PulseStream.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

namespace suite {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While the stream is open the thread looks this often whether the device is still there; a
// stream wanted but not open is tried again this often.
constexpr milliseconds kWatchEvery{200};
constexpr milliseconds kRetryEvery{500};
// An open stream whose callback has not run for this long has lost its server, whether or not
// SDL noticed: its PipeWire driver goes on waiting for a graph that is gone.
constexpr milliseconds kSilentFor{500};
// Below the sound servers' own threads (PulseAudio 5 with rtkit's limit of 20, PipeWire 88
// clamped to 20), above every ordinary program.
constexpr int kRealtimePriority = 10;
// A sound server that takes longer than this to open a stream is taken for a hung one.
constexpr milliseconds kServerAnswer{2000};
// The server asks for more once this much of the queue has played: the queue never holds less
// than 160 ms, and the stream wakes 25 times a second (0.6 % of a core for the metronome).
constexpr milliseconds kPulseRequest{40};
// Below -80 dBFS a stream is quiet: a tail that low is lost in any room.
constexpr float kQuietLevel = 1e-4F;

struct SdlAudio {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_LogSetPriority) LogSetPriority = nullptr;

    // Null when the library or one of its functions is missing: then there is no device.
    static const SdlAudio* Load() {
        static const SdlAudio* const loaded = []() -> const SdlAudio* {
            void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) return nullptr;
            static SdlAudio api;
            const auto bind = [library](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(library, name));
                return function != nullptr;
            };
            const bool complete =
                bind(api.SetHint, "SDL_SetHint") && bind(api.InitSubSystem, "SDL_InitSubSystem") &&
                bind(api.QuitSubSystem, "SDL_QuitSubSystem") &&
                bind(api.OpenAudioDevice, "SDL_OpenAudioDevice") &&
                bind(api.CloseAudioDevice, "SDL_CloseAudioDevice") &&
                bind(api.PauseAudioDevice, "SDL_PauseAudioDevice") &&
                bind(api.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus") &&
                bind(api.GetError, "SDL_GetError") &&
                bind(api.LogSetPriority, "SDL_LogSetPriority");
            return complete ? &api : nullptr;
        }();
        return loaded;
    }
};

// alsa-lib prints its own errors on stderr when SDL probes a machine without a sound card;
// nothing of that is meant for the student. Loaded only to hand it a quiet handler.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (void* symbol = dlsym(alsa, "snd_lib_error_set_handler")) {
        reinterpret_cast<SetHandler>(symbol)(&QuietAlsaError);
    }
    // Kept loaded: the handler must outlive every later use of the library.
}

// SDL_AUDIODRIVER names the driver the user (or a test) chose; our own stream speaks only to a
// PulseAudio-protocol server.
bool ServerWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strncmp(driver, "pulse", 5) == 0;
}

long CurrentThreadId() { return syscall(SYS_gettid); }

// SDL 2's audio functions are not safe to call from two threads at once (its table of open
// devices has no lock), and a program may run more than one stream, each from its own thread.
std::recursive_mutex& SdlCalls() {
    static std::recursive_mutex calls;
    return calls;
}

// Real-time round-robin scheduling for the audio thread, where the process may have it (root,
// or an rtprio limit such as the audio group's). Without it the thread keeps the high
// priority SDL gives it itself. A thread already real-time (PipeWire's own data thread, which
// calls SDL there) keeps its place: lowering it would put it below the server's.
void MakeRealtime(long threadId) {
    const int policy = sched_getscheduler(static_cast<pid_t>(threadId));
    if (policy == SCHED_FIFO || policy == SCHED_RR) return;
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    sched_setscheduler(static_cast<pid_t>(threadId), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

}  // namespace

struct SoundDevice::State final : PulseStream::Source {
    explicit State(Client& c, Options o) : client(&c), options(o) {}

    std::atomic<Client*> client;
    const Options options;

    // Seen by the audio thread.
    std::atomic<int> channels{2};
    std::atomic<bool> rendering{false};
    std::atomic<long> audioThread{0};
    std::atomic<Clock::rep> lastCallback{0};
    std::atomic<Clock::rep> lastAudible{0};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Guarded by mutex.
    bool held = false;
    std::optional<Clock::time_point> closeAt;
    std::optional<Clock::duration> closeWhenQuiet;
    bool attempting = false;  // a Hold asked for an open that has not been tried yet
    bool prepare = false;     // a Prepare asked for a paused stream
    bool quit = false;
    bool finished = false;
    std::optional<Format> opened;
    std::string error;
    std::uint64_t opens = 0;

    // Device thread only.
    const SdlAudio* sdl = nullptr;
    bool started = false;  // SDL's audio subsystem is up
    SDL_AudioDeviceID device = 0;
    long raisedThread = 0;
    // The stream on the sound server, when it is one: set and taken by the device thread,
    // used by DropQueued under the guard. Kept paused while the stream is not wanted.
    std::unique_ptr<PulseStream> server;
    std::optional<Format> serverFormat;  // under mutex
    std::mutex serverGuard;
    // Kept between streams (device thread only); dropped with a stream that was lost.
    std::shared_ptr<PulseStream::Connection> connection;
    std::atomic<bool> onServer{false};
    std::atomic<bool> preparing{false};  // the stream being opened stays paused, untold
    Clock::time_point retryAt{};

    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        auto& self = *static_cast<State*>(user);
        const int channels = self.channels.load(std::memory_order_relaxed);
        self.Fill(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float)) / channels,
                  channels);
    }

    void Fill(float* out, int frames, int count) override {
        thread_local long known = 0;
        if (known == 0) known = CurrentThreadId();
        audioThread.store(known, std::memory_order_relaxed);
        const auto now = Clock::now().time_since_epoch().count();
        lastCallback.store(now, std::memory_order_relaxed);
        rendering.store(true);
        if (Client* c = client.load()) {
            c->Render(out, frames, count);
        } else {
            std::fill(out, out + frames * count, 0.0F);
        }
        rendering.store(false);
        if (std::any_of(out, out + frames * count,
                        [](float s) { return s > kQuietLevel || s < -kQuietLevel; })) {
            lastAudible.store(now, std::memory_order_relaxed);
            if (options.audibleTogether) {
                options.audibleTogether->store(now, std::memory_order_relaxed);
            }
        }
    }

    // libpulse's thread, before the stream's first Fill. The stream is told open from here, not
    // once Open returns: a client may hold its first Fill back until whoever asked for the
    // stream has seen it open.
    void Opened(int rate, int count, int frames) override {
        channels.store(count, std::memory_order_relaxed);
        const Format format{rate, count, frames};
        {
            const std::lock_guard lock(mutex);
            serverFormat = format;
        }
        if (preparing.load(std::memory_order_relaxed)) return;
        if (Client* c = client.load()) c->Opened(format);
        lastAudible.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        TellOpen(format);
    }

    void TellOpen(const Format& format) {
        const std::lock_guard lock(mutex);
        opened = format;
        error.clear();
        ++opens;
        attempting = false;
        changed.notify_all();
    }

    void Lost() override { changed.notify_all(); }

    bool IsOpen() const { return device != 0 || onServer.load(std::memory_order_relaxed); }

    Clock::time_point QuietUntil() const {
        Clock::rep audible = lastAudible.load(std::memory_order_relaxed);
        if (options.audibleTogether) {
            audible = std::max<Clock::rep>(audible, options.audibleTogether->load(std::memory_order_relaxed));
        }
        // What a server's queue holds was rendered ahead, and is still to be heard.
        const auto queued = onServer.load(std::memory_order_relaxed) ? server->Queue() : Clock::duration(0);
        return Clock::time_point(Clock::duration(audible)) + queued + *closeWhenQuiet;
    }

    bool WantOpen(Clock::time_point now) const {
        return !quit && (held || (closeAt && now < *closeAt) ||
                         (closeWhenQuiet && IsOpen() && now < QuietUntil()));
    }

    bool Start(std::string& why) {
        if (started) return true;
        const std::lock_guard calls(SdlCalls());
        if (sdl == nullptr) {
            sdl = SdlAudio::Load();
            if (sdl == nullptr) {
                why = "libSDL2-2.0.so.0";
                return false;
            }
            SilenceAlsa();
            // Even the disk driver's notices are critical; none is meant for the student.
            sdl->LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
            // SDL would take SIGINT and SIGTERM over, and Ctrl+C or kill would no longer end us.
            sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            // The name the desktop's volume control shows for our stream.
            sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, options.appName);
        }
        if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = sdl->GetError();
            return false;
        }
        started = true;
        return true;
    }

    // A failed or lost device starts SDL's audio anew next time, so the choice of driver is made
    // again: a program started before its sound server finds the server once it is there.
    void Stop() {
        if (!started) return;
        const std::lock_guard calls(SdlCalls());
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        started = false;
    }

    // The paused stream plays again, told open as a new one would be. False, with the stream
    // gone, when it or its server has gone meanwhile.
    bool ResumeOnServer() {
        std::optional<Format> format;
        {
            const std::lock_guard lock(mutex);
            format = serverFormat;
        }
        {
            const std::lock_guard guard(serverGuard);
            onServer.store(format.has_value(), std::memory_order_relaxed);
        }
        lastCallback.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        if (format && server->Resume([&] {
                if (Client* c = client.load()) c->Opened(*format);
                lastAudible.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
                TellOpen(*format);
            })) {
            return true;
        }
        std::unique_ptr<PulseStream> gone;
        {
            const std::lock_guard guard(serverGuard);
            gone = std::move(server);
            onServer.store(false, std::memory_order_relaxed);
        }
        return false;
    }

    // A paused stream on the server, for Prepare; nothing when there is none to be had.
    void PrepareOnServer() {
        if (!ServerWanted() || server) return;
        PulseStream::Settings settings = ServerSettings();
        settings.paused = true;
        PulseStream::Failure failure = PulseStream::Failure::None;
        std::string why;
        preparing.store(true, std::memory_order_relaxed);
        auto stream = PulseStream::Open(*this, settings, kServerAnswer, failure, why, connection);
        preparing.store(false, std::memory_order_relaxed);
        const std::lock_guard guard(serverGuard);
        server = std::move(stream);
    }

    PulseStream::Settings ServerSettings() const {
        PulseStream::Settings settings;
        settings.appName = options.appName;
        settings.rate = options.rate;
        settings.channels = options.channels;
        settings.followDevice = options.followDevice;
        settings.queue = options.queue;
        settings.request = kPulseRequest;
        return settings;
    }

    // On the desktop's sound server. False, with nothing told, when there is none to be found.
    bool OpenOnServer(bool& failed) {
        failed = false;
        if (!ServerWanted()) return false;
        if (server && ResumeOnServer()) return true;
        const PulseStream::Settings settings = ServerSettings();
        PulseStream::Failure failure = PulseStream::Failure::None;
        std::string why;
        lastCallback.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        auto stream = PulseStream::Open(*this, settings, kServerAnswer, failure, why, connection);
        if (!stream) {
            {
                // Ready only as the wait for it ran out: the stream is gone all the same.
                const std::lock_guard lock(mutex);
                opened.reset();
            }
            if (failure == PulseStream::Failure::NoServer) return false;
            failed = true;
            Fail(why);
            return false;
        }
        const std::lock_guard guard(serverGuard);
        server = std::move(stream);
        onServer.store(true, std::memory_order_relaxed);
        return true;
    }

    bool Open() {
        bool failed = false;
        if (OpenOnServer(failed)) return true;
        if (failed) return false;
        std::unique_lock calls(SdlCalls());
        std::string why;
        if (!Start(why)) {
            Fail(why);
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = options.rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(options.channels);
        want.samples = static_cast<Uint16>(options.frames);
        want.callback = &State::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const int changes =
            options.followDevice ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0;
        // Opened paused: the client learns the format before the first callback.
        const SDL_AudioDeviceID id = sdl->OpenAudioDevice(nullptr, 0, &want, &have, changes);
        if (id == 0) {
            why = sdl->GetError();
            Stop();
            Fail(why);
            return false;
        }
        const Format format{have.freq, have.channels, have.samples};
        channels.store(have.channels, std::memory_order_relaxed);
        if (Client* c = client.load()) c->Opened(format);
        device = id;
        lastCallback.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        lastAudible.store(lastCallback.load(std::memory_order_relaxed), std::memory_order_relaxed);
        sdl->PauseAudioDevice(device, 0);
        calls.unlock();
        TellOpen(format);
        return true;
    }

    void Fail(const std::string& why) {
        const std::lock_guard lock(mutex);
        error = why;
        attempting = false;
        changed.notify_all();
    }

    // A stream on a server is only paused, unless `forGood`: opening a new one takes PipeWire
    // a few times as long as resuming, and a paused one costs nothing.
    void Close(bool forGood) {
        if (server) {
            std::unique_ptr<PulseStream> gone;
            {
                const std::lock_guard guard(serverGuard);
                if (forGood || server->IsLost()) gone = std::move(server);
                onServer.store(false, std::memory_order_relaxed);
            }
            // No Fill runs after either.
            if (server) server->Pause();
            gone.reset();
            const std::lock_guard lock(mutex);
            opened.reset();
            changed.notify_all();
            return;
        }
        if (device == 0) return;
        std::unique_lock calls(SdlCalls());
        sdl->CloseAudioDevice(device);  // the callback has returned for good after this
        device = 0;
        calls.unlock();
        const std::lock_guard lock(mutex);
        opened.reset();
        changed.notify_all();
    }

    void Run() {
        std::unique_lock lock(mutex);
        while (!quit) {
            const auto now = Clock::now();
            const bool want = WantOpen(now);
            if (IsOpen() && !want) {
                lock.unlock();
                Close(/*forGood=*/false);
                lock.lock();
                continue;
            }
            if (prepare) {
                prepare = false;
                if (!IsOpen() && !want) {
                    lock.unlock();
                    PrepareOnServer();
                    lock.lock();
                    continue;
                }
            }
            if (!IsOpen() && want && (attempting || now >= retryAt)) {
                lock.unlock();
                if (!Open()) retryAt = Clock::now() + kRetryEvery;
                lock.lock();
                continue;
            }
            auto wake = Clock::time_point::max();
            if (IsOpen()) {
                lock.unlock();
                const auto quiet = now - Clock::time_point(Clock::duration(
                                             lastCallback.load(std::memory_order_relaxed)));
                const bool lost = quiet > kSilentFor || [this] {
                    if (server) return server->IsLost();
                    const std::lock_guard calls(SdlCalls());
                    return sdl->GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
                }();
                const long thread = audioThread.load(std::memory_order_relaxed);
                if (thread != 0 && thread != raisedThread) {
                    MakeRealtime(thread);
                    raisedThread = thread;
                }
                if (lost) {
                    Close(/*forGood=*/true);
                    connection.reset();
                    Stop();
                    lock.lock();
                    error = "the sound device went away";
                    continue;  // reopened at once while still wanted
                }
                lock.lock();
                wake = now + kWatchEvery;
            } else if (want) {
                wake = retryAt;
            }
            if (want && closeAt && !held) wake = std::min(wake, *closeAt);
            if (want && closeWhenQuiet && !held) wake = std::min(wake, QuietUntil());
            changed.wait_until(lock, wake);
        }
        lock.unlock();
        Close(/*forGood=*/true);
        connection.reset();
        Stop();
        lock.lock();
        finished = true;
        changed.notify_all();
    }
};

SoundDevice::SoundDevice(Client& client, Options options)
    : state_(std::make_shared<State>(client, options)) {
    std::thread([state = state_] { state->Run(); }).detach();
}

SoundDevice::~SoundDevice() {
    std::unique_lock lock(state_->mutex);
    state_->quit = true;
    state_->changed.notify_all();
    // Closing takes at most a callback period on a live server; a hung one keeps the thread.
    state_->changed.wait_for(lock, milliseconds(300), [this] { return state_->finished; });
    lock.unlock();
    state_->client.store(nullptr);
    while (state_->rendering.load()) std::this_thread::yield();
}

void SoundDevice::Prepare() {
    const std::lock_guard lock(state_->mutex);
    state_->prepare = true;
    state_->changed.notify_all();
}

bool SoundDevice::Hold() {
    const std::lock_guard lock(state_->mutex);
    state_->held = true;
    state_->closeAt.reset();
    state_->closeWhenQuiet.reset();
    if (!state_->opened) state_->attempting = true;
    state_->changed.notify_all();
    return state_->opened.has_value();
}

void SoundDevice::Release(std::chrono::milliseconds after) {
    const std::lock_guard lock(state_->mutex);
    state_->held = false;
    state_->closeAt = Clock::now() + after;
    state_->closeWhenQuiet.reset();
    state_->attempting = false;
    state_->changed.notify_all();
}

void SoundDevice::ReleaseWhenQuiet(std::chrono::milliseconds quietFor) {
    const std::lock_guard lock(state_->mutex);
    state_->held = false;
    state_->closeAt.reset();
    state_->closeWhenQuiet = quietFor;
    state_->attempting = false;
    state_->changed.notify_all();
}

void SoundDevice::DropQueued() {
    const std::lock_guard guard(state_->serverGuard);
    if (!state_->server || !state_->onServer.load(std::memory_order_relaxed)) return;
    state_->server->DropQueued([this] {
        if (Client* c = state_->client.load()) c->Dropped();
    });
}

bool SoundDevice::WaitOpen(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit,
                             [this] { return state_->opened || !state_->attempting; });
    return state_->opened.has_value();
}

bool SoundDevice::WaitClosed(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [this] { return !state_->opened; });
}

std::optional<SoundDevice::Format> SoundDevice::Opened() const {
    const std::lock_guard lock(state_->mutex);
    return state_->opened;
}

std::string SoundDevice::Error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

std::uint64_t SoundDevice::Opens() const {
    const std::lock_guard lock(state_->mutex);
    return state_->opens;
}

}  // namespace suite
