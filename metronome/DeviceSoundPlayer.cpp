// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceSoundPlayer.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "LoopMixer.h"
#include "SoundDevice.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace metronome {

namespace {

constexpr int kWantedRate = 48000;
constexpr int kWantedChannels = 2;
// On a server: asked for more only every 140 ms (a loop needs no quicker top-up: every change
// is written over the queue), so the program wakes about seven times a second, not 25, while
// the queue never holds less than 260 ms; PulseAudio still runs its sink 120 ms ahead.
constexpr std::chrono::milliseconds kServerQueue{400};
constexpr std::chrono::milliseconds kServerRequest{140};

}  // namespace

struct DeviceSoundPlayer::Impl final : suite::SoundDevice::Client {
    explicit Impl(std::chrono::milliseconds close) : closeAfter(close) {}

    // Before a stream's first Render (and each resume), with none running: the loop starts
    // from the top, at the rate the device took.
    void Opened(const suite::SoundDevice::Format& format) override {
        rate = format.rate;
        mixer.Restart(rate);
    }
    // The queue was thrown away for a new request: it sounds from its first sample, now.
    void Dropped() override { mixer.Restart(rate); }
    void Render(float* out, int frames, int channels) override {
        mixer.Mix(out, static_cast<std::size_t>(frames), static_cast<std::size_t>(channels));
    }

    // Built on each request: a bar is a few hundred kilobytes at most, made in well under a
    // millisecond.
    static std::unique_ptr<const DecodedWave> Build(int number, const Bar& bar) {
        std::vector<std::uint8_t> bytes;
        if (number == kToneWave) {
            bytes = BuildWave(number);
        } else if (number >= kFirstWave && number < kToneWave) {
            bytes = BuildBarWave(BeatLengths()[static_cast<std::size_t>(number - kFirstWave)], bar);
        }
        auto decoded = DecodeWave(bytes);
        if (!decoded) return nullptr;
        return std::make_unique<const DecodedWave>(std::move(*decoded));
    }

    // The beats of the loop last posted, for the lamp: none for the tone and silence.
    struct Beats {
        int beatLength;  // samples at kBeatRate
        int perBar;
        bool accented;
    };

    // Hands the mixer its next loop (null: silence). The loop it replaces may still be read by
    // the callback until that takes the new request; it is freed once the mixer says so.
    void Post(std::unique_ptr<const DecodedWave> next, std::optional<Beats> beats = {}) {
        const std::uint64_t serial = next ? mixer.Start(next.get()) : mixer.Stop();
        shown = beats;
        shownSerial = serial;
        if (current) retired.push_back({std::move(current), serial});
        current = std::move(next);
        std::erase_if(retired, [this](const Retired& r) { return mixer.HasApplied(r.replacedBy); });
    }

    struct Retired {
        std::unique_ptr<const DecodedWave> wave;
        std::uint64_t replacedBy;
    };

    const std::chrono::milliseconds closeAfter;
    LoopMixer mixer{kWantedRate};
    int rate = kWantedRate;  // the open stream's, set and read with no Render running
    // The loop last posted, and those it replaced that the callback may still be reading.
    std::unique_ptr<const DecodedWave> current;
    std::vector<Retired> retired;
    std::optional<Beats> shown;
    std::uint64_t shownSerial = 0;
    bool stopped = true;
    QObject guard;  // owns the deferred stop, so it dies with the player
    // Last member: gone before the mixer and the waves, and nothing renders after it.
    suite::SoundDevice device{
        *this,
        {"metronome", kWantedRate, kWantedChannels, kBufferFrames,
         /*followDevice=*/true, kServerQueue, /*serverRetry=*/{}, kServerRequest}};
};

DeviceSoundPlayer::DeviceSoundPlayer(std::chrono::milliseconds closeAfter)
    : d_(std::make_unique<Impl>(closeAfter)) {
    // Set up while the window comes up: the first "On" then sounds as soon as later ones.
    d_->device.Prepare();
}

DeviceSoundPlayer::~DeviceSoundPlayer() = default;

void DeviceSoundPlayer::OpenAndWait() {
    d_->device.Hold();
    d_->device.WaitOpen(std::chrono::seconds(5));
}

bool DeviceSoundPlayer::WaitOpen(std::chrono::milliseconds limit) const {
    return d_->device.WaitOpen(limit);
}

bool DeviceSoundPlayer::WaitClosed(std::chrono::milliseconds limit) const {
    return d_->device.WaitClosed(limit);
}

void DeviceSoundPlayer::Play(int resourceNumber, const Bar& bar) {
    auto wave = Impl::Build(resourceNumber, bar);
    if (!wave) return;
    std::optional<Impl::Beats> beats;
    if (resourceNumber != kToneWave) {
        const Meter& meter = kMeters[static_cast<std::size_t>(
            std::clamp(bar.meter, 0, static_cast<int>(kMeters.size()) - 1))];
        beats = Impl::Beats{BeatLengths()[static_cast<std::size_t>(resourceNumber - kFirstWave)],
                            meter.beats, meter.accented};
    }
    d_->Post(std::move(wave), beats);
    d_->stopped = false;
    d_->device.Hold();
    d_->device.DropQueued();
}

void DeviceSoundPlayer::Stop() {
    // The dialog follows a stop with a start at once when it switches sounds. Were the stop
    // handed on now, the audio thread could take it between the two calls and put a buffer of
    // silence between the sounds; so it waits for the event loop to turn, and a start request
    // before then simply replaces it.
    d_->stopped = true;
    QTimer::singleShot(0, &d_->guard, [impl = d_.get()] {
        if (!impl->stopped) return;
        impl->Post(nullptr);
        impl->device.DropQueued();
        impl->device.Release(impl->closeAfter);
    });
}

std::optional<HeardBeat> DeviceSoundPlayer::NextBeat(
    std::chrono::steady_clock::time_point after) const {
    const Impl& d = *d_;
    // The bar is known once the callback has begun it: that request, and from which frame.
    if (!d.shown || d.stopped || d.mixer.AppliedRequests() != d.shownSerial) return std::nullopt;
    const std::uint64_t start = d.mixer.AppliedAtFrame();
    const auto heard = d.device.HeardNow();
    if (!heard || heard->rate <= 0) return std::nullopt;
    const double rate = heard->rate;
    const double beat = d.shown->beatLength * rate / kBeatRate;
    const double heardAfter = static_cast<double>(heard->frame) +
                              std::chrono::duration<double>(after - heard->at).count() * rate;
    const double index =
        std::max(0.0, std::ceil((heardAfter - static_cast<double>(start)) / beat - 1e-9));
    const double frame = static_cast<double>(start) + index * beat;
    const auto at =
        heard->at +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>((frame - static_cast<double>(heard->frame)) / rate));
    const auto count = static_cast<long long>(index);
    return HeardBeat{at, d.shown->accented && count % d.shown->perBar == 0};
}

std::optional<DeviceSoundPlayer::Device> DeviceSoundPlayer::OpenDevice() const {
    const auto format = d_->device.Opened();
    if (!format) return std::nullopt;
    return Device{format->rate, format->channels, format->frames};
}

const LoopMixer* DeviceSoundPlayer::Mixer() const {
    return d_->device.Opened() ? &d_->mixer : nullptr;
}

}  // namespace metronome
