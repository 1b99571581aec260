#include "SynthMidiOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <utility>

#include <dlfcn.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fluidsynth.h>

namespace triadora {

namespace fs = std::filesystem;

namespace {

// The GM piano at velocity 64 is soft: with FluidSynth's default gain of 0.2 a
// middle C-E-G chord peaks near -34 dBFS. With this gain it peaks near -10 dBFS,
// leaving room for the larger chords a student may place.
constexpr double SynthGain = 3.0;
constexpr float AudibleLevel = 1e-5F;  // -100 dBFS: the synth writes exact zeros when idle
constexpr int Channels = 2;

struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};

// What the background load hands back. The synth must go before its settings,
// hence the assignment that drops the old synth first.
struct LoadedSynth {
    std::unique_ptr<fluid_settings_t, SettingsDeleter> Settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> Synth;
    fs::path Soundfont;
    std::string Error;

    LoadedSynth() = default;
    LoadedSynth(LoadedSynth&&) noexcept = default;
    LoadedSynth& operator=(LoadedSynth&& other) noexcept {
        Synth.reset();
        Settings = std::move(other.Settings);
        Synth = std::move(other.Synth);
        Soundfont = std::move(other.Soundfont);
        Error = std::move(other.Error);
        return *this;
    }
    ~LoadedSynth() { Synth.reset(); }
};

std::string Quoted(const fs::path& p) { return "«" + p.string() + "»"; }

std::string NotFoundText(const std::vector<fs::path>& searched) {
    std::string list;
    for (const fs::path& p : searched) {
        list += (list.empty() ? "" : ", ") + p.string();
    }
    return "Не найден файл SoundFont с инструментами General MIDI (искали: " + list +
           "). Установите пакет timgm6mb-soundfont.";
}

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

void SilenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        SilenceAlsa();
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
        // Even the disk driver's notice is critical; nothing of the audio log is meant for the student.
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    });
}

// The first soundfont of the list that exists, reads and has a SoundFont header.
// Failing that, the error names the first file that was there but unusable.
fs::path FindSoundfont(const std::vector<fs::path>& candidates, std::string& error) {
    std::string firstRejection;
    for (const fs::path& p : candidates) {
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            continue;
        }
        std::string rejection;
        if (!fs::is_regular_file(p, ec) || !std::ifstream(p, std::ios::binary)) {
            rejection = "Файл SoundFont " + Quoted(p) + " не удаётся прочитать.";
        } else if (fluid_is_soundfont(p.c_str()) == 0) {
            rejection = "Файл " + Quoted(p) + " не является файлом SoundFont.";
        } else {
            return p;
        }
        if (firstRejection.empty()) {
            firstRejection = rejection;
        }
    }
    error = firstRejection.empty() ? NotFoundText(candidates) : firstRejection;
    return {};
}

LoadedSynth LoadSynth(const std::vector<fs::path>& candidates,
                      std::atomic<fluid_synth_t*>& live) {
    LoadedSynth result;
    const fs::path soundfont = FindSoundfont(candidates, result.Error);
    if (soundfont.empty()) {
        return result;
    }
    result.Settings.reset(new_fluid_settings());
    fluid_settings_t* settings = result.Settings.get();
    if (settings == nullptr) {
        result.Error = "Не удалось запустить синтезатор FluidSynth.";
        return result;
    }
    fluid_settings_setnum(settings, "synth.sample-rate", SynthMidiOutput::SampleRate);
    fluid_settings_setnum(settings, "synth.gain", SynthGain);
    // A dry piano: no reverb or chorus tail to blur the chord or the silence after it.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.polyphony", 64);
    // Only the samples of the piano are read into memory, not the whole bank.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);

    result.Synth.reset(new_fluid_synth(settings));
    fluid_synth_t* synth = result.Synth.get();
    if (synth == nullptr) {
        result.Error = "Не удалось запустить синтезатор FluidSynth.";
        return result;
    }
    const int id = fluid_synth_sfload(synth, soundfont.c_str(), 0);
    if (id == FLUID_FAILED) {
        result.Error = "Не удалось загрузить файл SoundFont " + Quoted(soundfont) + ".";
        result.Synth.reset();
        return result;
    }
    // Channel 1 only: it is the one the trainer plays on, as the acoustic grand.
    if (fluid_synth_program_select(synth, 0, id, 0, 0) != FLUID_OK) {
        result.Error = "В файле SoundFont " + Quoted(soundfont) + " нет фортепиано.";
        result.Synth.reset();
        return result;
    }
    result.Soundfont = soundfont;
    live.store(synth, std::memory_order_release);
    return result;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct SynthMidiOutput::Impl {
    std::vector<fs::path> Soundfonts;
    bool AudioStarted = false;
    SDL_AudioDeviceID Device = 0;
    std::future<LoadedSynth> Loading;
    LoadedSynth Loaded;
    std::string Error;

    // Shared with the audio callback.
    std::atomic<fluid_synth_t*> Live{nullptr};
    std::atomic<std::int64_t> FramesRendered{0};
    std::atomic<bool> Silent{true};
    std::atomic<bool> OnsetPending{false};
    std::atomic<std::int64_t> SendFrame{0};
    std::atomic<std::int64_t> SendTimeNs{0};
    std::atomic<std::int64_t> OnsetDelayNs{-1};
    std::atomic<std::int64_t> OnsetFrames{0};
    std::atomic<std::int64_t> OnsetCount{0};

    static void SDLCALL Render(void* user, Uint8* stream, int length);
    void Inspect(float* samples, int frames);
};

void SDLCALL SynthMidiOutput::Impl::Render(void* user, Uint8* stream, int length) {
    auto& self = *static_cast<Impl*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = length / static_cast<int>(Channels * sizeof(float));
    fluid_synth_t* synth = self.Live.load(std::memory_order_acquire);
    if (synth == nullptr) {
        std::fill(out, out + frames * Channels, 0.0F);
    } else {
        // Small blocks keep a note-on from waiting for a whole buffer to be rendered.
        for (int done = 0; done < frames; done += RenderBlockFrames) {
            const int n = std::min(RenderBlockFrames, frames - done);
            float* block = out + done * Channels;
            fluid_synth_write_float(synth, n, block, 0, Channels, block, 1, Channels);
        }
    }
    self.Inspect(out, frames);
}

void SynthMidiOutput::Impl::Inspect(float* samples, int frames) {
    const std::int64_t start = FramesRendered.load(std::memory_order_relaxed);
    int firstAudible = -1;
    for (int i = 0; i < frames * Channels; ++i) {
        float& s = samples[i];
        s = std::clamp(s, -1.0F, 1.0F);
        if (firstAudible < 0 && std::fabs(s) > AudibleLevel) {
            firstAudible = i / Channels;
        }
    }
    if (firstAudible >= 0 && OnsetPending.load(std::memory_order_acquire)) {
        OnsetFrames.store(start + firstAudible - SendFrame.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
        OnsetDelayNs.store(NowNs() - SendTimeNs.load(std::memory_order_relaxed),
                           std::memory_order_release);
        OnsetCount.fetch_add(1, std::memory_order_release);
        OnsetPending.store(false, std::memory_order_relaxed);
    }
    Silent.store(firstAudible < 0, std::memory_order_relaxed);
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
    if (s.Device != 0) {
        return true;
    }
    SilenceLibraries();
    s.Error.clear();
    s.FramesRendered = 0;
    s.Silent = true;
    s.OnsetPending = false;
    s.OnsetDelayNs = -1;
    s.OnsetCount = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        s.Error = NoDeviceText(SDL_GetError());
        return false;
    }
    s.AudioStarted = true;

    SDL_AudioSpec wanted{};
    wanted.freq = SampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Channels;
    wanted.samples = BufferFrames;
    wanted.callback = &Impl::Render;
    wanted.userdata = &s;
    SDL_AudioSpec obtained{};
    s.Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (s.Device == 0) {
        s.Error = NoDeviceText(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.AudioStarted = false;
        return false;
    }
    s.Loading = std::async(std::launch::async, LoadSynth, s.Soundfonts, std::ref(s.Live));
    SDL_PauseAudioDevice(s.Device, 0);
    return true;
}

bool SynthMidiOutput::WaitReady() {
    Impl& s = *impl_;
    if (s.Loading.valid()) {
        s.Loaded = s.Loading.get();
        if (!s.Loaded.Error.empty()) {
            s.Error = s.Loaded.Error;
        }
    }
    return s.Device != 0 && s.Loaded.Synth != nullptr;
}

void SynthMidiOutput::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Impl& s = *impl_;
    if (!WaitReady()) {
        throw MidiError(s.Error.empty() ? "Вывод MIDI не открыт." : s.Error);
    }
    fluid_synth_t* synth = s.Loaded.Synth.get();
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    if (kind == 0x90 && data2 > 0) {
        if (s.Silent.load(std::memory_order_relaxed) &&
            !s.OnsetPending.load(std::memory_order_relaxed)) {
            s.SendTimeNs.store(NowNs(), std::memory_order_relaxed);
            s.SendFrame.store(s.FramesRendered.load(std::memory_order_acquire),
                              std::memory_order_relaxed);
            s.OnsetPending.store(true, std::memory_order_release);
        }
        if (fluid_synth_noteon(synth, channel, data1, data2) != FLUID_OK) {
            throw MidiError("Синтезатор не смог сыграть ноту " + std::to_string(data1) + ".");
        }
    } else if (kind == 0x80 || kind == 0x90) {
        // Fails only when the key is not sounding any more, which is no error.
        fluid_synth_noteoff(synth, channel, data1);
    }
}

void SynthMidiOutput::Close() {
    Impl& s = *impl_;
    if (s.Device != 0) {
        SDL_CloseAudioDevice(s.Device);  // the callback has returned for good after this
        s.Device = 0;
    }
    if (s.Loading.valid()) {
        s.Loading.wait();
        s.Loaded = s.Loading.get();
    }
    s.Live.store(nullptr, std::memory_order_release);
    s.Loaded = LoadedSynth{};
    if (s.AudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.AudioStarted = false;
    }
}

const std::string& SynthMidiOutput::ErrorText() const { return impl_->Error; }

fs::path SynthMidiOutput::Soundfont() const { return impl_->Loaded.Soundfont; }

std::optional<SynthMidiOutput::Onset> SynthMidiOutput::LastOnset() const {
    const std::int64_t delay = impl_->OnsetDelayNs.load(std::memory_order_acquire);
    if (delay < 0) {
        return std::nullopt;
    }
    return Onset{std::chrono::nanoseconds(delay),
                 impl_->OnsetFrames.load(std::memory_order_relaxed),
                 impl_->OnsetCount.load(std::memory_order_acquire)};
}

}  // namespace triadora
