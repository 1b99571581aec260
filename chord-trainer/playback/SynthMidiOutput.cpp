// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthMidiOutput.h"

#include <algorithm>
#include <array>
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

// Two synths, each with a sound stream of its own: a chord goes to the one that is silent, so
// it starts on a fresh stream, with no queue of buffered sound ahead of it, while the last
// chord's release rings out on the other.
constexpr std::size_t Streams = 2;

// One load of the soundfont on a thread of its own. Shared with that thread, so a program that
// ends while it still reads a file does not wait for it.
struct Load {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::array<std::unique_ptr<GmSynth>, Streams> Synths;
    std::string Error;

    static std::shared_ptr<Load> Begin(std::vector<fs::path> soundfonts) {
        auto load = std::make_shared<Load>();
        std::thread([load, soundfonts = std::move(soundfonts)] {
            std::string error;
            std::array<std::unique_ptr<GmSynth>, Streams> synths;
            for (auto& synth : synths) {
                synth = GmSynth::Load(soundfonts, SynthMidiOutput::SampleRate, error);
                if (!synth) {
                    break;
                }
            }
            const std::lock_guard lock(load->Mutex);
            if (synths.back()) {
                load->Synths = std::move(synths);
            }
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

// A synth and the stream it is heard through.
struct Outlet final : suite::SoundDevice::Client {
    std::unique_ptr<GmSynth> Synth;  // user-interface thread
    int NotesOn = 0;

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
    // The chord went to a stream already playing: at Flush, what it had queued is dropped, so
    // the chord is heard now and not after the queue.
    bool DropAtFlush = false;  // user-interface thread

    // Destroyed first: after it no callback runs.
    std::unique_ptr<suite::SoundDevice> Device;

    void Opened(const suite::SoundDevice::Format&) override {
        FirstBuffer.store(true, std::memory_order_relaxed);
    }
    void Render(float* out, int frames, int channels) override;

    bool IsOpen() const { return Device && Device->Opened().has_value(); }
    void ArmOnsetProbe();
    void Inspect(const float* samples, int frames, int channels);
};

void Outlet::Render(float* out, int frames, int channels) {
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

void Outlet::ArmOnsetProbe() {
    if (Silent.load(std::memory_order_relaxed) && !OnsetPending.load(std::memory_order_relaxed)) {
        SendTimeNs.store(NowNs(), std::memory_order_relaxed);
        SendFrame.store(FramesRendered.load(std::memory_order_acquire), std::memory_order_relaxed);
        OnsetPending.store(true, std::memory_order_release);
    }
}

void Outlet::Inspect(const float* samples, int frames, int channels) {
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

}  // namespace

struct SynthMidiOutput::Impl {
    std::vector<fs::path> Soundfonts;
    bool IsOpen = false;
    bool Loaded = false;
    std::shared_ptr<Load> Loading;
    std::string Error;
    std::array<Outlet, Streams> Outlets;
    std::size_t Current = 0;  // the outlet taking the notes being sent
    // The device gives one stream at a time (SDL's stand-in drivers, a bare ALSA card): the
    // chords share one outlet.
    bool OneStream = false;
    // The outlet each key of each channel was last switched on in, for its note-off.
    std::array<std::array<std::int8_t, 128>, 16> Holder{};

    // Takes the soundfont once it has loaded; starts a new load after a failed one.
    bool SynthReady(Clock::time_point deadline);
    // Waits for the stream that a Hold asked for; false, with the reason, if it is not open.
    bool DeviceReady(Outlet& outlet, Clock::time_point deadline);
    // The outlet for a new chord: a silent one whose stream has closed, if there is one.
    std::size_t ChooseOutlet() const;
    // Makes Current ready for a chord: its stream open, and a fresh stream's first buffer held
    // back until Flush. Throws MidiError when there is no stream to play on.
    void StartChord();
    int NotesOn() const;
};

bool SynthMidiOutput::Impl::SynthReady(Clock::time_point deadline) {
    if (Loaded) {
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
    Loaded = Loading->Synths.front() != nullptr;
    if (Loaded) {
        for (std::size_t i = 0; i < Streams; ++i) {
            Outlets[i].Synth = std::move(Loading->Synths[i]);
            Outlets[i].Live.store(Outlets[i].Synth.get(), std::memory_order_release);
        }
    } else {
        Error = Loading->Error;
    }
    Loading.reset();
    return Loaded;
}

bool SynthMidiOutput::Impl::DeviceReady(Outlet& outlet, Clock::time_point deadline) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    if (outlet.Device->WaitOpen(std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
        return true;
    }
    const std::string why = outlet.Device->Error();
    Error = why.empty() ? SlowDeviceText : NoDeviceText(why);
    return false;
}

std::size_t SynthMidiOutput::Impl::ChooseOutlet() const {
    if (OneStream) {
        return Current;
    }
    // Taking turns keeps the one just played ringing out; it is taken again only when the
    // other is still open and it has closed.
    const std::size_t other = (Current + 1) % Streams;
    return Outlets[other].IsOpen() && !Outlets[Current].IsOpen() ? Current : other;
}

void SynthMidiOutput::Impl::StartChord() {
    Outlet& outlet = Outlets[Current];
    outlet.Gathering.store(true, std::memory_order_release);
    if (outlet.Device->Hold()) {
        // Open already: the notes go into its next buffer.
        outlet.Gathering.store(false, std::memory_order_release);
        outlet.DropAtFlush = true;
        return;
    }
    // Opening now; its first buffer waits for the whole chord, so the chord is heard as soon
    // as the server plays it, with no buffer of silence before it.
    if (DeviceReady(outlet, Clock::now() + DeviceWait)) {
        Error.clear();
        return;
    }
    outlet.Gathering.store(false, std::memory_order_release);
    outlet.Device->Release();
    // The other stream may still be open, ringing out the last chord: the chord goes there.
    const std::size_t other = (Current + 1) % Streams;
    if (Outlets[other].IsOpen()) {
        if (Outlets[other].Device->Hold()) {
            // A device that refused a second stream will refuse it every time.
            OneStream = OneStream || !outlet.Device->Error().empty();
            Current = other;
            Outlets[other].DropAtFlush = true;
            Error.clear();
            return;
        }
        Outlets[other].Device->ReleaseWhenQuiet(QuietClose);  // closed in the meantime
    }
    throw MidiError(Error);
}

int SynthMidiOutput::Impl::NotesOn() const {
    int notes = 0;
    for (const Outlet& outlet : Outlets) {
        notes += outlet.NotesOn;
    }
    return notes;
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
    s.Current = 0;
    s.OneStream = false;
    for (auto& keys : s.Holder) {
        keys.fill(-1);
    }
    // The soundfont loads while the window comes up; the streams wait for the first note.
    s.Loading = Load::Begin(s.Soundfonts);
    // One stream closing while the other plays can break the other up; they close together.
    const auto audible = std::make_shared<std::atomic<std::int64_t>>(0);
    for (Outlet& outlet : s.Outlets) {
        outlet.NotesOn = 0;
        outlet.Gathering = false;
        outlet.DropAtFlush = false;
        outlet.FramesRendered = 0;
        outlet.Silent = true;
        outlet.OnsetPending = false;
        outlet.OnsetDelayNs = -1;
        outlet.OnsetCount = 0;
        outlet.Device = std::make_unique<suite::SoundDevice>(
            outlet,
            suite::SoundDevice::Options{"Triadora", SampleRate, Channels, BufferFrames, false, audible});
        // Ready on the server before the first "Послушать", as it will be for the later ones.
        outlet.Device->Prepare();
    }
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
    Outlet& outlet = s.Outlets[s.Current];
    outlet.Device->Hold();
    const bool open = s.DeviceReady(outlet, Clock::now() + std::chrono::seconds(5));
    if (outlet.NotesOn == 0) {
        // Released at once: the next chord starts the stream again, as in the program.
        outlet.Device->Release();
        outlet.Device->WaitClosed(std::chrono::seconds(5));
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
    std::int8_t& holder = s.Holder[static_cast<std::size_t>(channel)][data1 & 0x7FU];
    if (kind == 0x90 && data2 > 0) {
        if (!s.SynthReady(Clock::now() + SoundfontWait)) {
            throw MidiError(s.Error.empty() ? StillLoadingText : s.Error);
        }
        if (s.NotesOn() == 0) {
            s.Current = s.ChooseOutlet();
            s.StartChord();
        }
        Outlet& outlet = s.Outlets[s.Current];
        outlet.ArmOnsetProbe();
        if (!outlet.Synth->NoteOn(channel, data1, data2)) {
            throw MidiError("Синтезатор не смог сыграть ноту " + std::to_string(data1) + ".");
        }
        ++outlet.NotesOn;
        holder = static_cast<std::int8_t>(s.Current);
    } else if (kind == 0x80 || kind == 0x90) {
        if (holder < 0) {
            return;
        }
        Outlet& outlet = s.Outlets[static_cast<std::size_t>(holder)];
        holder = -1;
        // The note-ons before it are all in.
        outlet.Gathering.store(false, std::memory_order_release);
        outlet.Synth->NoteOff(channel, data1);
        if (outlet.NotesOn > 0 && --outlet.NotesOn == 0) {
            // The release rings out; then the stream closes and the server may sleep.
            outlet.Device->ReleaseWhenQuiet(QuietClose);
        }
    }
}

void SynthMidiOutput::Flush() {
    // The chord is complete: a fresh stream may start.
    for (Outlet& outlet : impl_->Outlets) {
        outlet.Gathering.store(false, std::memory_order_release);
        if (outlet.DropAtFlush) {
            outlet.DropAtFlush = false;
            outlet.Device->DropQueued();
        }
    }
}

void SynthMidiOutput::Close() {
    Impl& s = *impl_;
    for (Outlet& outlet : s.Outlets) {
        outlet.Device.reset();
        outlet.Live.store(nullptr, std::memory_order_release);
        outlet.Synth.reset();
    }
    s.Loaded = false;
    // A load still running finishes on its own thread and is thrown away.
    s.Loading.reset();
    s.IsOpen = false;
}

const std::string& SynthMidiOutput::ErrorText() const { return impl_->Error; }

fs::path SynthMidiOutput::Soundfont() const {
    const auto& synth = impl_->Outlets.front().Synth;
    return synth ? synth->Soundfont() : fs::path();
}

int SynthMidiOutput::OpenStreams() const {
    return static_cast<int>(std::count_if(impl_->Outlets.begin(), impl_->Outlets.end(),
                                          [](const Outlet& outlet) { return outlet.IsOpen(); }));
}

std::optional<SynthMidiOutput::Onset> SynthMidiOutput::LastOnset() const {
    std::int64_t count = 0;
    for (const Outlet& outlet : impl_->Outlets) {
        count += outlet.OnsetCount.load(std::memory_order_acquire);
    }
    if (count == 0) {
        return std::nullopt;
    }
    // The probe of the outlet that took the last note.
    const Outlet& last = impl_->Outlets[impl_->Current];
    return Onset{std::chrono::nanoseconds(last.OnsetDelayNs.load(std::memory_order_relaxed)),
                 last.OnsetFrames.load(std::memory_order_relaxed), count};
}

}  // namespace triadora
