// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthMidiOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "GmSynth.h"
#include "NoteQueue.h"
#include "SoundDevice.h"

namespace triadora {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Channels = 2;
// Room kept in the queue for the note-offs of every key, whatever comes before them.
constexpr std::size_t KeptForNoteOffs = 128;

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

// One load of the soundfont on a thread of its own, joined once it has finished.
class Loader {
public:
    void Begin(std::vector<fs::path> soundfonts) {
        Join();
        finished_ = false;
        thread_ = std::thread([this, soundfonts = std::move(soundfonts)] {
            std::string error;
            auto synth = GmSynth::Load(soundfonts, SynthMidiOutput::SampleRate, error);
            const std::lock_guard lock(mutex_);
            synth_ = std::move(synth);
            error_ = std::move(error);
            finished_ = true;
            done_.notify_all();
        });
    }

    // Once the load has finished by `deadline`: the synth, or null with `error` set.
    bool Take(Clock::time_point deadline, std::unique_ptr<GmSynth>& synth, std::string& error) {
        {
            std::unique_lock lock(mutex_);
            if (!done_.wait_until(lock, deadline, [this] { return finished_; })) {
                return false;
            }
            synth = std::move(synth_);
            error = std::move(error_);
        }
        Join();
        return true;
    }

    bool Running() const { return thread_.joinable(); }

    // A load still reading its file is waited for: it ends within the file's read.
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    ~Loader() { Join(); }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::unique_ptr<GmSynth> synth_;
    std::string error_;
    std::thread thread_;
};

}  // namespace

struct SynthMidiOutput::Impl final : suite::SoundClient {
    std::vector<fs::path> Soundfonts;
    bool IsOpen = false;
    bool PlayedLive = false;
    // What the sound server is to hold of ours, for the way the synth is played now.
    std::chrono::milliseconds ServerQueue() const {
        return PlayedLive ? SynthMidiOutput::LiveQueue : SynthMidiOutput::PlayQueue;
    }
    // How long the stream stays open once all is quiet.
    std::chrono::milliseconds QuietClose() const {
        return PlayedLive ? SynthMidiOutput::LiveQuietClose : SynthMidiOutput::QuietClose;
    }
    std::string Error;
    Loader Loading;
    std::unique_ptr<GmSynth> Synth;  // owned here, rendered only by the audio thread
    std::array<int, 128> Sounding{};  // note-ons not yet switched off, by key
    int NotesOn = 0;

    // Shared with the audio thread.
    std::atomic<GmSynth*> Live{nullptr};
    NoteQueue Queue;

    // Destroyed first at Close: after it no Render runs.
    std::unique_ptr<suite::SoundDevice> Device;

    void Opened(const suite::SoundFormat&) override {}

    void Render(float* out, int frames, int channels) override {
        GmSynth* synth = Live.load(std::memory_order_acquire);
        // The synth renders stereo; the stream was asked for stereo and the server converts.
        if (synth == nullptr || channels != Channels) {
            std::fill(out, out + frames * channels, 0.0F);
            return;
        }
        Queue.Drain([synth](const SynthEvent& event) {
            switch (event.What) {
                case SynthEvent::Kind::NoteOn:
                    synth->NoteOn(0, event.Key, event.Velocity);
                    break;
                case SynthEvent::Kind::NoteOff:
                    synth->NoteOff(0, event.Key);
                    break;
                case SynthEvent::Kind::Silence:
                    synth->AllSoundsOff();
                    break;
            }
        });
        synth->Render(out, frames);
    }

    // The stream's lock is held and no Render runs: the notes written for a chord are seen
    // from the first buffer after what the server held was dropped.
    void Dropped() override { Queue.Publish(); }

    // Takes the soundfont once it has loaded; starts a new load after a failed one.
    bool SynthReady(Clock::time_point deadline) {
        if (Synth) {
            return true;
        }
        if (!Loading.Running()) {
            // The soundfont may have been installed since the last try.
            Loading.Begin(Soundfonts);
        }
        std::unique_ptr<GmSynth> synth;
        std::string error;
        if (!Loading.Take(deadline, synth, error)) {
            return false;
        }
        if (!synth) {
            Error = std::move(error);
            return false;
        }
        Synth = std::move(synth);
        Live.store(Synth.get(), std::memory_order_release);
        return true;
    }

    void Write(SynthEvent::Kind what, std::span<const std::uint8_t> keys, std::uint8_t velocity) {
        for (std::uint8_t key : keys) {
            Queue.Write({what, key, velocity});
        }
    }

    // The notes written will not sound: the stream did not open in time, and they would come
    // out whenever it does.
    void Silence() {
        Queue.Write({SynthEvent::Kind::Silence, 0, 0});
        Queue.Publish();
        Device->Release();
    }
};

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
    s.Sounding.fill(0);
    s.NotesOn = 0;
    // The soundfont loads while the window comes up; the stream waits on the server, paused,
    // for the first chord.
    s.Loading.Begin(s.Soundfonts);
    s.Device = std::make_unique<suite::SoundDevice>(
        s, suite::SoundDevice::Options{"Triadora", SampleRate, Channels, BufferFrames, false,
                                       s.ServerQueue()});
    s.Device->Prepare();
    return true;
}

bool SynthMidiOutput::WaitReady() {
    Impl& s = *impl_;
    if (!s.IsOpen || !s.SynthReady(Clock::now() + std::chrono::seconds(30))) {
        return false;
    }
    const bool open = s.Device->Hold() || s.Device->WaitOpen(std::chrono::seconds(5));
    if (!open) {
        const std::string why = s.Device->Error();
        s.Error = why.empty() ? SlowDeviceText : NoDeviceText(why);
    }
    if (s.NotesOn == 0) {
        // Released at once: the next chord starts the stream again, as in the program.
        s.Device->Release();
        s.Device->WaitClosed(std::chrono::seconds(5));
    }
    return open;
}

void SynthMidiOutput::NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    Impl& s = *impl_;
    if (!s.IsOpen) {
        throw MidiError("Вывод MIDI не открыт.");
    }
    if (!s.SynthReady(Clock::now() + SoundfontWait)) {
        throw MidiError(s.Error.empty() ? StillLoadingText : s.Error);
    }
    for (std::uint8_t key : keys) {
        if (key > 127) {
            throw MidiError("Синтезатор не смог сыграть ноту " + std::to_string(key) + ".");
        }
    }
    if (!s.Queue.HasRoom(keys.size() + KeptForNoteOffs)) {
        throw MidiError(SlowDeviceText);
    }
    s.Write(SynthEvent::Kind::NoteOn, keys, velocity);
    const bool open = s.Device->Hold();
    // Playing: what the server held is dropped and the notes published under its lock (Dropped).
    s.Device->DropQueued();
    // Paused, opening, or on SDL's device: published now, heard from the stream's next buffer.
    s.Queue.Publish();
    if (!open && !s.Device->WaitOpen(DeviceWait)) {
        const std::string why = s.Device->Error();
        s.Error = why.empty() ? SlowDeviceText : NoDeviceText(why);
        s.Silence();
        throw MidiError(s.Error);
    }
    s.Error.clear();
    for (std::uint8_t key : keys) {
        ++s.Sounding[key];
        ++s.NotesOn;
    }
}

void SynthMidiOutput::NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    Impl& s = *impl_;
    if (!s.IsOpen) {
        throw MidiError("Вывод MIDI не открыт.");
    }
    for (std::uint8_t key : keys) {
        if (key > 127 || s.Sounding[key] == 0) {
            continue;
        }
        --s.Sounding[key];
        --s.NotesOn;
        s.Queue.Write({SynthEvent::Kind::NoteOff, key, velocity});
    }
    s.Queue.Publish();
    if (s.NotesOn == 0) {
        // The release rings out; then the stream pauses and the server may sleep.
        s.Device->ReleaseWhenQuiet(s.QuietClose());
    }
}

void SynthMidiOutput::SetPlayedLive(bool live) {
    Impl& s = *impl_;
    s.PlayedLive = live;
    if (!s.Device) return;
    s.Device->SetQueue(s.ServerQueue());
    // A stream kept open for the keyboard that is gone pauses as after any sound.
    if (s.NotesOn == 0 && s.Device->Opened()) s.Device->ReleaseWhenQuiet(s.QuietClose());
}

void SynthMidiOutput::Close() {
    Impl& s = *impl_;
    s.Device.reset();
    // No Render runs now: notes left unplayed must not sound in the next stream.
    s.Queue.Clear();
    s.Live.store(nullptr, std::memory_order_release);
    s.Synth.reset();
    s.Loading.Join();
    s.IsOpen = false;
}

const std::string& SynthMidiOutput::ErrorText() const { return impl_->Error; }

fs::path SynthMidiOutput::Soundfont() const {
    return impl_->Synth ? impl_->Synth->Soundfont() : fs::path();
}

bool SynthMidiOutput::StreamOpen() const {
    return impl_->Device && impl_->Device->Opened().has_value();
}

std::chrono::milliseconds SynthMidiOutput::ServerQueue() const {
    return impl_->Device ? impl_->Device->QueueLength() : std::chrono::milliseconds(0);
}

}  // namespace triadora
