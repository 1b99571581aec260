// SPDX-License-Identifier: GPL-3.0-or-later
// One file: the window's side, the audio thread's Render and the MIDI threads' keys all work on
// one Impl, whose hand-offs are read best side by side.
#include "SynthMidiOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "EventRing.h"
#include "GmSynth.h"
#include "NoteQueue.h"
#include "SoundDevice.h"

namespace triadora {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Channels = 2;
// The synth's channels: "Послушать" on the first, a keyboard on the second, so that a chord's
// note-offs never end a key held, nor a key's a chord's note.
constexpr int ChordChannel = 0;
constexpr int KeysChannel = 1;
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

struct SynthMidiOutput::Impl final : suite::SoundClient, NoteSink {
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
    // The chord's keys switched on and not yet off. A key is on or off, as in the synth: a
    // second note-on does not need a second note-off.
    std::bitset<128> ChordKeys;

    // Shared with the audio thread.
    std::atomic<GmSynth*> Live{nullptr};
    NoteQueue Queue;
    // A keyboard's keys, from the MIDI threads, and the window's word that they are let go
    // (the keyboard gone, or its sound turned off), in the order they came.
    struct KeyEvent {
        NoteEvent event;
        bool letGo = false;
    };
    EventRing<KeyEvent, 1024> Keys;
    std::atomic<bool> KeysHeard{false};  // played live: the keys' note-ons sound
    std::atomic<std::uint64_t> KeysWritten{0};
    std::atomic<std::uint64_t> KeysApplied{0};

    // Destroyed first at Close: after it no Render runs.
    std::unique_ptr<suite::SoundDevice> Device;

    void Opened(const suite::SoundFormat&) override {}

    // On a MIDI thread: no lock, no allocation. A full ring drops the key (the audio thread
    // has not run for a thousand keys).
    void Played(const NoteEvent& event) noexcept override {
        if (event.on && !event.pedal && !KeysHeard.load(std::memory_order_relaxed)) return;
        if (Keys.Push({event, false})) KeysWritten.fetch_add(1, std::memory_order_release);
    }

    // Whether keys wait in the ring for the audio thread.
    bool KeysPending() const {
        return KeysApplied.load(std::memory_order_acquire) <
               KeysWritten.load(std::memory_order_acquire);
    }

    void Render(float* out, int frames, int channels) override {
        GmSynth* synth = Live.load(std::memory_order_acquire);
        std::uint64_t applied = 0;
        KeyEvent next;
        while (Keys.Pop(next)) {
            if (next.letGo) {
                if (synth != nullptr) synth->ReleaseAll(KeysChannel);
                continue;
            }
            ++applied;
            const NoteEvent& key = next.event;
            if (synth == nullptr) continue;
            if (key.pedal) {
                synth->Sustain(KeysChannel, key.on);
            } else if (key.on) {
                synth->NoteOn(KeysChannel, key.key, key.velocity);
            } else {
                synth->NoteOff(KeysChannel, key.key);
            }
        }
        if (applied != 0) KeysApplied.fetch_add(applied, std::memory_order_release);
        // The synth renders stereo; the stream was asked for stereo and the server converts.
        if (synth == nullptr || channels != Channels) {
            std::fill(out, out + frames * channels, 0.0F);
            return;
        }
        Queue.Drain([synth](const SynthEvent& event) {
            switch (event.What) {
                case SynthEvent::Kind::NoteOn:
                    synth->NoteOn(ChordChannel, event.Key, event.Velocity);
                    break;
                case SynthEvent::Kind::NoteOff:
                    synth->NoteOff(ChordChannel, event.Key);
                    break;
                case SynthEvent::Kind::Silence:
                    synth->AllSoundsOff(ChordChannel);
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
    s.ChordKeys.reset();
    // Keys played while closed are not for this stream; no Render runs to take them now.
    Impl::KeyEvent stale;
    while (s.Keys.Pop(stale)) {
    }
    s.KeysApplied.store(s.KeysWritten.load(std::memory_order_acquire), std::memory_order_release);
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
    if (s.ChordKeys.none()) {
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
    for (std::uint8_t key : keys) s.ChordKeys.set(key);
}

void SynthMidiOutput::NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    Impl& s = *impl_;
    if (!s.IsOpen) {
        throw MidiError("Вывод MIDI не открыт.");
    }
    for (std::uint8_t key : keys) {
        if (key > 127 || !s.ChordKeys.test(key)) {
            continue;
        }
        s.ChordKeys.reset(key);
        s.Queue.Write({SynthEvent::Kind::NoteOff, key, velocity});
    }
    s.Queue.Publish();
    if (s.ChordKeys.none()) {
        // The release rings out; then the stream pauses and the server may sleep. Keys of a
        // keyboard hold the stream by their sound alone, so none is ever left holding it.
        s.Device->ReleaseWhenQuiet(s.QuietClose());
    }
}

void SynthMidiOutput::SetPlayedLive(bool live) {
    Impl& s = *impl_;
    s.PlayedLive = live;
    s.KeysHeard.store(live, std::memory_order_relaxed);
    if (!s.Device) return;
    if (!live) {
        // Gone, or its sound turned off: whatever of it still sounds is let go. Through the
        // keys' own ring, after every key before it (the stream may be paused now). A full
        // ring leaves it to the keys' own note-offs.
        s.Keys.Push({{}, true});
    }
    s.Device->SetQueue(s.ServerQueue());
    // A stream kept open for the keyboard that is gone pauses as after any sound; so does one
    // a key had just asked for and that is still opening.
    if (s.ChordKeys.none()) s.Device->ReleaseWhenQuiet(s.QuietClose());
}

NoteSink* SynthMidiOutput::Keys() { return impl_.get(); }

void SynthMidiOutput::KeysPlayed(const NoteEvent& event) {
    Impl& s = *impl_;
    if (!s.IsOpen || s.Live.load(std::memory_order_relaxed) == nullptr || !s.PlayedLive) return;
    if (!event.on) {
        // A key or the pedal let go: the stream rests once their sound has died away. Keys hold
        // it by their sound alone, so a note-off lost or doubled leaves nothing holding it.
        if (s.ChordKeys.none()) s.Device->ReleaseWhenQuiet(s.QuietClose());
        return;
    }
    if (event.pedal) return;
    const bool pending = s.KeysPending();
    const bool open = s.Device->Hold();
    // Keys not rendered yet are heard at once: what the server holds of the sound before
    // them is dropped. Keys already rendered (this thread was busy) are not cut off.
    if (open && pending) s.Device->DropQueued();
    s.Queue.Publish();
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
