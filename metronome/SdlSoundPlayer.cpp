#include "SdlSoundPlayer.h"

#include <SDL.h>
#include <dlfcn.h>

#include <QFile>
#include <QObject>
#include <QTimer>
#include <map>
#include <type_traits>

#include "LoopMixer.h"
#include "WaveDecoder.h"

namespace metronome {

namespace {

constexpr int kWantedRate = 48000;
constexpr int kWantedChannels = 2;
constexpr int kBufferFrames = 256;

// The SDL2 library, loaded at the first start request rather than linked: it pulls some fifty
// libraries in with it, which would cost every start of the program time and memory.
struct SdlAudio {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;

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
            const bool complete = bind(api.SetHint, "SDL_SetHint") &&
                                  bind(api.InitSubSystem, "SDL_InitSubSystem") &&
                                  bind(api.QuitSubSystem, "SDL_QuitSubSystem") &&
                                  bind(api.OpenAudioDevice, "SDL_OpenAudioDevice") &&
                                  bind(api.CloseAudioDevice, "SDL_CloseAudioDevice") &&
                                  bind(api.PauseAudioDevice, "SDL_PauseAudioDevice");
            return complete ? &api : nullptr;
        }();
        return loaded;
    }
};

}  // namespace

struct SdlSoundPlayer::Impl {
    const SdlAudio* sdl = nullptr;  // set with the audio subsystem
    SDL_AudioDeviceID device = 0;
    Device spec{};
    std::unique_ptr<LoopMixer> mixer;
    // Decoded once and kept for the player's life: the callback may still read a wave after
    // the request that replaced it.
    std::map<int, std::unique_ptr<const DecodedWave>> waves;
    bool stopped = true;
    QObject guard;  // owns the deferred pause and the closing timer, so they die with the player
    QTimer closer;

    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<Impl*>(user);
        const auto channels = static_cast<std::size_t>(self->spec.channels);
        const auto frames = static_cast<std::size_t>(length) / (sizeof(float) * channels);
        self->mixer->Mix(reinterpret_cast<float*>(stream), frames, channels);
    }

    bool Open() {
        if (device != 0) return true;
        if (sdl == nullptr) {
            const SdlAudio* library = SdlAudio::Load();
            if (library == nullptr) return false;
            // Audio brings SDL's event subsystem, which would otherwise take SIGINT and SIGTERM
            // over and turn them into events nobody reads: the program could not be ended.
            library->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (library->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
            sdl = library;
        }
        SDL_AudioSpec want{};
        want.freq = kWantedRate;
        want.format = AUDIO_F32SYS;
        want.channels = kWantedChannels;
        want.samples = kBufferFrames;
        want.callback = &Impl::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Rate and channels are taken as the device offers them; the mixer resamples exactly.
        // The buffer size is held at 256 frames, re-blocked by SDL if the device differs.
        device = sdl->OpenAudioDevice(
            nullptr, 0, &want, &have,
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) return false;
        spec = Device{have.freq, have.channels, have.samples};
        // Opened paused: the callback cannot run before the mixer exists.
        mixer = std::make_unique<LoopMixer>(have.freq);
        return true;
    }

    void Close() {
        if (device == 0) return;
        sdl->CloseAudioDevice(device);  // waits for the callback to return
        device = 0;
        mixer.reset();
    }

    const DecodedWave* Wave(int number) {
        auto found = waves.find(number);
        if (found != waves.end()) return found->second.get();
        QFile file(QStringLiteral(":/wave/%1.wav").arg(number));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        const QByteArray bytes = file.readAll();
        auto decoded =
            DecodeWave(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size())));
        if (!decoded) return nullptr;
        auto wave = std::make_unique<const DecodedWave>(std::move(*decoded));
        const DecodedWave* raw = wave.get();
        waves.emplace(number, std::move(wave));
        return raw;
    }
};

SdlSoundPlayer::SdlSoundPlayer(std::chrono::milliseconds closeAfter)
    : d_(std::make_unique<Impl>()) {
    d_->closer.setSingleShot(true);
    d_->closer.setInterval(closeAfter);
    QObject::connect(&d_->closer, &QTimer::timeout, &d_->guard, [impl = d_.get()] {
        if (impl->stopped) impl->Close();
    });
}

SdlSoundPlayer::~SdlSoundPlayer() {
    d_->Close();
    if (d_->sdl != nullptr) d_->sdl->QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSoundPlayer::Prepare() {
    d_->Open();
}

void SdlSoundPlayer::Play(int resourceNumber) {
    const DecodedWave* wave = d_->Wave(resourceNumber);
    if (wave == nullptr || !d_->Open()) return;
    d_->mixer->Start(wave);
    d_->stopped = false;
    d_->closer.stop();
    d_->sdl->PauseAudioDevice(d_->device, 0);
}

void SdlSoundPlayer::Stop() {
    if (d_->device == 0) return;
    // The dialog follows a stop with a start at once when it switches sounds. Were the stop
    // handed to the mixer now, the audio thread could take it between the two calls and put a
    // buffer of silence between the sounds; so it waits for the event loop to turn, and a
    // start request before then simply replaces it.
    d_->stopped = true;
    QTimer::singleShot(0, &d_->guard, [impl = d_.get()] {
        if (!impl->stopped || impl->device == 0) return;
        impl->mixer->Stop();
        impl->sdl->PauseAudioDevice(impl->device, 1);
    });
    d_->closer.start();
}

std::optional<SdlSoundPlayer::Device> SdlSoundPlayer::OpenDevice() const {
    if (d_->device == 0) return std::nullopt;
    return d_->spec;
}

const LoopMixer* SdlSoundPlayer::Mixer() const {
    return d_->mixer.get();
}

}  // namespace metronome
