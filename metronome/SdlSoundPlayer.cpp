#include "SdlSoundPlayer.h"

#include <SDL.h>

#include <QFile>
#include <QObject>
#include <QTimer>
#include <map>

#include "LoopMixer.h"
#include "WaveDecoder.h"

namespace metronome {

namespace {

constexpr int kWantedRate = 48000;
constexpr int kWantedChannels = 2;
constexpr int kBufferFrames = 512;

}  // namespace

struct SdlSoundPlayer::Impl {
    bool subsystem = false;
    SDL_AudioDeviceID device = 0;
    Device spec{};
    std::unique_ptr<LoopMixer> mixer;
    // Decoded once and kept while the device lives: the callback may still read a wave
    // after the request that replaced it.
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
        if (!subsystem) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
            subsystem = true;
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
        // The buffer size is held at 512 frames, re-blocked by SDL if the device differs.
        device =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) return false;
        spec = Device{have.freq, have.channels, have.samples};
        // Opened paused: the callback cannot run before the mixer exists.
        mixer = std::make_unique<LoopMixer>(have.freq);
        return true;
    }

    void Close() {
        if (device == 0) return;
        SDL_CloseAudioDevice(device);  // waits for the callback to return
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
    if (d_->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
    SDL_PauseAudioDevice(d_->device, 0);
}

void SdlSoundPlayer::Stop() {
    if (d_->device == 0) return;
    d_->mixer->Stop();
    // Pausing at once could let the callback miss a start request that follows right after
    // and put a buffer of silence before the new sound; the mixer is silent meanwhile.
    d_->stopped = true;
    QTimer::singleShot(0, &d_->guard, [impl = d_.get()] {
        if (impl->stopped && impl->device != 0) SDL_PauseAudioDevice(impl->device, 1);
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
