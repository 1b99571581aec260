#include "SynthMidiOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <utility>

#include <dlfcn.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "GmSynth.h"

namespace triadora {

namespace fs = std::filesystem;

namespace {

constexpr float AudibleLevel = 1e-5F;  // -100 dBFS: the synth writes exact zeros when idle
constexpr int Channels = 2;

std::string NoDeviceText(const char* reason) {
    std::string text = "Нет звукового устройства: не удалось открыть вывод звука";
    if (reason != nullptr && *reason != '\0') {
        text += std::string(" (") + reason + ")";
    }
    return text + ".";
}

// alsa-lib prints its own errors on stderr when SDL probes a machine without a
// sound card. SDL loads it at run time, so do we, only to hand it a quiet handler;
// no link dependency on ALSA.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (void* symbol = dlsym(alsa, "snd_lib_error_set_handler")) {
        reinterpret_cast<SetHandler>(symbol)(&QuietAlsaError);
    }
    // Kept loaded: the handler must outlive every later use of the library.
}

void PrepareAudioOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        SilenceAlsa();
        // Even the disk driver's notice is critical; nothing of the audio log is meant for the student.
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
        // The name the desktop's volume control shows for our stream.
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Triadora");
        // SDL would take over SIGINT and SIGTERM, and Ctrl+C or kill would no longer end us.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    });
}

struct Loaded {
    std::unique_ptr<GmSynth> Synth;
    std::string Error;
};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct SynthMidiOutput::Impl {
    std::vector<fs::path> Soundfonts;
    bool Opened = false;
    bool AudioStarted = false;
    SDL_AudioDeviceID Device = 0;
    std::future<Loaded> Loading;
    std::unique_ptr<GmSynth> Synth;
    std::string Error;

    // Shared with the audio callback: the synth once loaded, and the onset probe.
    std::atomic<GmSynth*> Live{nullptr};
    std::atomic<std::int64_t> FramesRendered{0};
    std::atomic<bool> Silent{true};
    std::atomic<bool> OnsetPending{false};
    std::atomic<std::int64_t> SendFrame{0};
    std::atomic<std::int64_t> SendTimeNs{0};
    std::atomic<std::int64_t> OnsetDelayNs{-1};
    std::atomic<std::int64_t> OnsetFrames{0};
    std::atomic<std::int64_t> OnsetCount{0};

    Loaded Start();
    void ArmOnsetProbe();
    static void SDLCALL Render(void* user, Uint8* stream, int length);
    void Inspect(const float* samples, int frames);
};

// Runs on the loading thread. Device and AudioStarted are read by the UI thread only after
// this has returned, through the future.
Loaded SynthMidiOutput::Impl::Start() {
    Loaded result;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        result.Error = NoDeviceText(SDL_GetError());
        return result;
    }
    AudioStarted = true;
    SDL_AudioSpec wanted{};
    wanted.freq = SampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Channels;
    wanted.samples = BufferFrames;
    wanted.callback = &Impl::Render;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (Device == 0) {
        result.Error = NoDeviceText(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        AudioStarted = false;
        return result;
    }
    SDL_PauseAudioDevice(Device, 0);
    result.Synth = GmSynth::Load(Soundfonts, SampleRate, result.Error);
    Live.store(result.Synth.get(), std::memory_order_release);
    return result;
}

void SDLCALL SynthMidiOutput::Impl::Render(void* user, Uint8* stream, int length) {
    auto& self = *static_cast<Impl*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = length / static_cast<int>(Channels * sizeof(float));
    if (GmSynth* synth = self.Live.load(std::memory_order_acquire)) {
        synth->Render(out, frames);
    } else {
        std::fill(out, out + frames * Channels, 0.0F);
    }
    self.Inspect(out, frames);
}

void SynthMidiOutput::Impl::ArmOnsetProbe() {
    if (Silent.load(std::memory_order_relaxed) && !OnsetPending.load(std::memory_order_relaxed)) {
        SendTimeNs.store(NowNs(), std::memory_order_relaxed);
        SendFrame.store(FramesRendered.load(std::memory_order_acquire), std::memory_order_relaxed);
        OnsetPending.store(true, std::memory_order_release);
    }
}

void SynthMidiOutput::Impl::Inspect(const float* samples, int frames) {
    const std::int64_t start = FramesRendered.load(std::memory_order_relaxed);
    const float* end = samples + frames * Channels;
    const float* audible =
        std::find_if(samples, end, [](float s) { return std::fabs(s) > AudibleLevel; });
    if (audible != end && OnsetPending.load(std::memory_order_acquire)) {
        const std::int64_t frame = start + (audible - samples) / Channels;
        OnsetFrames.store(frame - SendFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        OnsetDelayNs.store(NowNs() - SendTimeNs.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
        OnsetCount.fetch_add(1, std::memory_order_release);
        OnsetPending.store(false, std::memory_order_relaxed);
    }
    Silent.store(audible == end, std::memory_order_relaxed);
    FramesRendered.store(start + frames, std::memory_order_release);
}

std::vector<fs::path> DefaultSoundfontPaths() {
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
            "/usr/share/sounds/sf2/TimGM6mb.sf2"};
}

std::unique_ptr<MidiOutput> MakeDefaultMidiOutput() {
    return std::make_unique<SynthMidiOutput>();
}

std::unique_ptr<MidiOutput> MakeDefaultMidiOutput(std::vector<fs::path> soundfonts) {
    return std::make_unique<SynthMidiOutput>(std::move(soundfonts));
}

SynthMidiOutput::SynthMidiOutput(std::vector<fs::path> soundfonts) : impl_(std::make_unique<Impl>()) {
    impl_->Soundfonts = std::move(soundfonts);
}

SynthMidiOutput::~SynthMidiOutput() { Close(); }

bool SynthMidiOutput::Open() {
    Impl& s = *impl_;
    if (s.Opened) {
        return true;
    }
    PrepareAudioOnce();
    s.Opened = true;
    s.Error.clear();
    s.FramesRendered = 0;
    s.Silent = true;
    s.OnsetPending = false;
    s.OnsetDelayNs = -1;
    s.OnsetCount = 0;
    // Both the device and the soundfont come up on their own thread: probing a sound system
    // that is not there can take longer than the whole window needs to appear.
    s.Loading = std::async(std::launch::async, [&s] { return s.Start(); });
    return true;
}

bool SynthMidiOutput::WaitReady() {
    Impl& s = *impl_;
    if (s.Loading.valid()) {
        Loaded loaded = s.Loading.get();
        s.Synth = std::move(loaded.Synth);
        if (!loaded.Error.empty()) {
            s.Error = std::move(loaded.Error);
        }
    }
    return s.Device != 0 && s.Synth != nullptr;
}

void SynthMidiOutput::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Impl& s = *impl_;
    if (!WaitReady()) {
        throw MidiError(s.Error.empty() ? "Вывод MIDI не открыт." : s.Error);
    }
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    if (kind == 0x90 && data2 > 0) {
        s.ArmOnsetProbe();
        if (!s.Synth->NoteOn(channel, data1, data2)) {
            throw MidiError("Синтезатор не смог сыграть ноту " + std::to_string(data1) + ".");
        }
    } else if (kind == 0x80 || kind == 0x90) {
        s.Synth->NoteOff(channel, data1);
    }
}

void SynthMidiOutput::Close() {
    Impl& s = *impl_;
    if (s.Loading.valid()) {
        s.Synth = s.Loading.get().Synth;
    }
    if (s.Device != 0) {
        SDL_CloseAudioDevice(s.Device);  // the callback has returned for good after this
        s.Device = 0;
    }
    s.Live.store(nullptr, std::memory_order_release);
    s.Synth.reset();
    if (s.AudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.AudioStarted = false;
    }
    s.Opened = false;
}

const std::string& SynthMidiOutput::ErrorText() const { return impl_->Error; }

fs::path SynthMidiOutput::Soundfont() const {
    return impl_->Synth ? impl_->Synth->Soundfont() : fs::path();
}

std::optional<SynthMidiOutput::Onset> SynthMidiOutput::LastOnset() const {
    const std::int64_t count = impl_->OnsetCount.load(std::memory_order_acquire);
    if (count == 0) {
        return std::nullopt;
    }
    return Onset{std::chrono::nanoseconds(impl_->OnsetDelayNs.load(std::memory_order_relaxed)),
                 impl_->OnsetFrames.load(std::memory_order_relaxed), count};
}

}  // namespace triadora
