// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthMidiOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "GmSynth.h"
#include "SoundDevice.h"

namespace triadora {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float AudibleLevel = 1e-5F;  // -100 dBFS: the synth writes exact zeros when idle
constexpr int Channels = 2;
// The longest the first buffer of a new stream waits for the rest of a chord: the notes come
// microseconds apart, unless the machine is very busy.
constexpr auto GatherLimit = std::chrono::milliseconds(20);

std::string NoDeviceText(const std::string& reason) {
    std::string text = "Нет звукового устройства: не удалось открыть вывод звука";
    if (!reason.empty()) {
        text += " (" + reason + ")";
    }
    return text + ".";
}

const char* const SlowDeviceText =
    "Звуковое устройство не отвечает: сервер звука занят или остановлен. Попробуйте ещё раз.";
const char* const StillLoadingText = "Синтезатор ещё загружает звуки. Попробуйте ещё раз.";

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// One load of the soundfont on a thread of its own. Shared with that thread, so a program that
// ends while it still reads a file does not wait for it.
struct Load {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::unique_ptr<GmSynth> Synth;
    std::string Error;

    static std::shared_ptr<Load> Begin(std::vector<fs::path> soundfonts) {
        auto load = std::make_shared<Load>();
        std::thread([load, soundfonts = std::move(soundfonts)] {
            std::string error;
            auto synth = GmSynth::Load(soundfonts, SynthMidiOutput::SampleRate, error);
            const std::lock_guard lock(load->Mutex);
            load->Synth = std::move(synth);
            load->Error = std::move(error);
            load->Finished = true;
            load->Done.notify_all();
        }).detach();
        return load;
    }

    bool WaitUntil(Clock::time_point deadline) {
        std::unique_lock lock(Mutex);
        return Done.wait_until(lock, deadline, [this] { return Finished; });
    }
};

}  // namespace

struct SynthMidiOutput::Impl final : suite::SoundDevice::Client {
    std::vector<fs::path> Soundfonts;
    bool IsOpen = false;
    std::shared_ptr<Load> Loading;
    std::unique_ptr<GmSynth> Synth;
    std::string Error;
    int NotesOn = 0;  // note-ons not yet switched off
    bool Starting = false;  // notes wait in the synth for a stream that is opening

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
    // A new stream's first buffer is rendered once the notes sent before Flush are all in.
    std::atomic<bool> Gathering{false};
    std::atomic<bool> FirstBuffer{false};

    // Destroyed first: after it no callback runs.
    std::unique_ptr<suite::SoundDevice> Device;

    void Opened(const suite::SoundDevice::Format&) override {
        FirstBuffer.store(true, std::memory_order_relaxed);
    }
    void Render(float* out, int frames, int channels) override;

    // Takes the soundfont once it has loaded; starts a new load after a failed one.
    bool SynthReady(Clock::time_point deadline);
    // Waits for the stream that a Hold asked for; false, with the reason, if it is not open.
    bool DeviceReady(Clock::time_point deadline);
    void Silence();
    void ArmOnsetProbe();
    void Inspect(const float* samples, int frames, int channels);
};

void SynthMidiOutput::Impl::Render(float* out, int frames, int channels) {
    if (FirstBuffer.exchange(false, std::memory_order_relaxed)) {
        // Nothing is queued yet, so waiting here delays the start and nothing else.
        const auto limit = Clock::now() + GatherLimit;
        while (Gathering.load(std::memory_order_acquire) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    // The synth renders stereo; the device was asked for stereo and converts if it differs.
    if (GmSynth* synth = Live.load(std::memory_order_acquire); synth != nullptr && channels == Channels) {
        synth->Render(out, frames);
    } else {
        std::fill(out, out + frames * channels, 0.0F);
    }
    Inspect(out, frames, channels);
}

bool SynthMidiOutput::Impl::SynthReady(Clock::time_point deadline) {
    if (Synth) {
        return true;
    }
    if (!Loading) {
        // The soundfont may have been installed since the last try.
        Loading = Load::Begin(Soundfonts);
    }
    if (!Loading->WaitUntil(deadline)) {
        return false;
    }
    const std::lock_guard lock(Loading->Mutex);
    Synth = std::move(Loading->Synth);
    if (Synth) {
        Live.store(Synth.get(), std::memory_order_release);
    } else {
        Error = Loading->Error;
    }
    Loading.reset();
    return Synth != nullptr;
}

bool SynthMidiOutput::Impl::DeviceReady(Clock::time_point deadline) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    if (Device->WaitOpen(std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
        return true;
    }
    const std::string why = Device->Error();
    Error = why.empty() ? SlowDeviceText : NoDeviceText(why);
    return false;
}

// Nothing may sound when a stream opens later.
void SynthMidiOutput::Impl::Silence() {
    if (Synth) {
        Synth->AllSoundsOff();
    }
    NotesOn = 0;
}

void SynthMidiOutput::Impl::ArmOnsetProbe() {
    if (Silent.load(std::memory_order_relaxed) && !OnsetPending.load(std::memory_order_relaxed)) {
        SendTimeNs.store(NowNs(), std::memory_order_relaxed);
        SendFrame.store(FramesRendered.load(std::memory_order_acquire), std::memory_order_relaxed);
        OnsetPending.store(true, std::memory_order_release);
    }
}

void SynthMidiOutput::Impl::Inspect(const float* samples, int frames, int channels) {
    const std::int64_t start = FramesRendered.load(std::memory_order_relaxed);
    const float* end = samples + frames * channels;
    const float* audible =
        std::find_if(samples, end, [](float s) { return std::fabs(s) > AudibleLevel; });
    if (audible != end && OnsetPending.load(std::memory_order_acquire)) {
        const std::int64_t frame = start + (audible - samples) / channels;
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
    if (s.IsOpen) {
        return true;
    }
    s.IsOpen = true;
    s.Error.clear();
    s.NotesOn = 0;
    s.Starting = false;
    s.Gathering = false;
    s.FramesRendered = 0;
    s.Silent = true;
    s.OnsetPending = false;
    s.OnsetDelayNs = -1;
    s.OnsetCount = 0;
    // The soundfont loads while the window comes up; the stream waits for the first note.
    s.Loading = Load::Begin(s.Soundfonts);
    s.Device = std::make_unique<suite::SoundDevice>(
        s, suite::SoundDevice::Options{"Triadora", SampleRate, Channels, BufferFrames, false});
    return true;
}

bool SynthMidiOutput::WaitReady() {
    Impl& s = *impl_;
    if (!s.IsOpen) {
        return false;
    }
    const auto patient = Clock::now() + std::chrono::seconds(30);
    if (!s.SynthReady(patient)) {
        return false;
    }
    s.Device->Hold();
    const bool open = s.DeviceReady(Clock::now() + std::chrono::seconds(5));
    if (s.NotesOn == 0 && !s.Starting) {
        s.Device->ReleaseWhenQuiet(QuietClose);
    }
    return open;
}

void SynthMidiOutput::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Impl& s = *impl_;
    if (!s.IsOpen) {
        throw MidiError("Вывод MIDI не открыт.");
    }
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    if (kind == 0x90 && data2 > 0) {
        if (!s.SynthReady(Clock::now() + SoundfontWait)) {
            throw MidiError(s.Error.empty() ? StillLoadingText : s.Error);
        }
        if (!s.Starting) {
            // A stream already open takes the note into its next buffer. A closed one opens
            // now, and its first buffer starts with every note sent until Flush: the note is
            // heard as soon as the server plays, not after a buffer of silence.
            s.Gathering.store(true, std::memory_order_release);
            if (s.Device->Hold()) {
                s.Gathering.store(false, std::memory_order_release);
            } else {
                s.Starting = true;
            }
        }
        s.ArmOnsetProbe();
        if (!s.Synth->NoteOn(channel, data1, data2)) {
            throw MidiError("Синтезатор не смог сыграть ноту " + std::to_string(data1) + ".");
        }
        ++s.NotesOn;
    } else if ((kind == 0x80 || kind == 0x90) && s.Synth) {
        s.Synth->NoteOff(channel, data1);
        if (s.NotesOn > 0 && --s.NotesOn == 0 && !s.Starting) {
            // The release rings out; then the stream closes and the server may sleep.
            s.Device->ReleaseWhenQuiet(QuietClose);
        }
    }
}

void SynthMidiOutput::Flush() {
    Impl& s = *impl_;
    if (!s.Starting) {
        return;
    }
    s.Starting = false;
    const bool open = s.DeviceReady(Clock::now() + DeviceWait);
    s.Gathering.store(false, std::memory_order_release);
    if (open) {
        s.Error.clear();
        if (s.NotesOn == 0) {
            s.Device->ReleaseWhenQuiet(QuietClose);
        }
        return;
    }
    // The notes must not burst out when the device turns up later.
    s.Silence();
    s.Device->Release();
    throw MidiError(s.Error);
}

void SynthMidiOutput::Close() {
    Impl& s = *impl_;
    s.Device.reset();
    s.Live.store(nullptr, std::memory_order_release);
    s.Synth.reset();
    // A load still running finishes on its own thread and is thrown away.
    s.Loading.reset();
    s.IsOpen = false;
}

const std::string& SynthMidiOutput::ErrorText() const { return impl_->Error; }

fs::path SynthMidiOutput::Soundfont() const {
    return impl_->Synth ? impl_->Synth->Soundfont() : fs::path();
}

bool SynthMidiOutput::StreamOpen() const {
    return impl_->Device && impl_->Device->Opened().has_value();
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
