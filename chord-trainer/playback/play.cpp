// SPDX-License-Identifier: GPL-3.0-or-later
#include "play.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "Chords.h"

namespace triadora::play {

namespace {

// Passes notes from the program to one MIDI output, held here between Start and End. Calls that
// must sound, such as NoteOn and PlayChord, go through Device() and throw when there is no output,
// while KeysPlayed and SetPlayedLive then do nothing. Keyboard events instead go through KeySink,
// which reads only the atomic OutputKeys and never touches MidiDevice.
std::unique_ptr<MidiOutput> MidiDevice;
std::uint8_t VelocityByte = 0;
// The output's own sink, read on the MIDI thread: set before the output is used and cleared
// before it goes.
std::atomic<NoteSink*> OutputKeys{nullptr};

// Has static storage, so the reference from Keys() stays valid across Start and End; an event that
// finds OutputKeys null is dropped.
struct ForwardedKeys final : NoteSink {
    void Played(const NoteEvent& event) noexcept override {
        if (NoteSink* keys = OutputKeys.load(std::memory_order_acquire)) keys->Played(event);
    }
} KeySink;

MidiOutput& Device() {
    if (!MidiDevice) {
        throw MidiError("Вывод MIDI не создан.");
    }
    return *MidiDevice;
}

}  // namespace

void Start(std::unique_ptr<MidiOutput> device) {
    End();
    MidiDevice = std::move(device);
    if (MidiDevice) {
        MidiDevice->Open();
        // Stored only after Open has returned; the release pairs with the acquire in Played, so
        // the MIDI thread sees what opening wrote.
        OutputKeys.store(MidiDevice->Keys(), std::memory_order_release);
    }
}

void End() {
    // Withdrawn before Close, so keys that arrive from now on are dropped.
    OutputKeys.store(nullptr, std::memory_order_release);
    if (MidiDevice) {
        MidiDevice->Close();
        MidiDevice.reset();
    }
}

void NoteOn(std::uint8_t pitch) { Device().NotesOn(std::span(&pitch, 1), VelocityByte); }

void NoteOff(std::uint8_t pitch) { Device().NotesOff(std::span(&pitch, 1), VelocityByte); }

void SetVelocity(std::uint8_t v) { VelocityByte = v; }

void KeyDown(std::uint8_t pitch, std::uint8_t velocity) {
    const NoteEvent event{pitch, velocity, true};
    Keys().Played(event);
    KeysPlayed(event);
}

void KeyUp(std::uint8_t pitch) {
    const NoteEvent event{pitch, 0, false};
    Keys().Played(event);
    KeysPlayed(event);
}

NoteSink& Keys() { return KeySink; }

void KeysPlayed(const NoteEvent& event) {
    if (MidiDevice) MidiDevice->KeysPlayed(event);
}

void SetPlayedLive(bool live) {
    if (MidiDevice) MidiDevice->SetPlayedLive(live);
}

std::uint8_t Velocity() { return VelocityByte; }

void PlayChord(const notation::TChord& chord, std::chrono::milliseconds hold) {
    std::vector<std::uint8_t> keys;
    for (std::int32_t i = 0; i < chord.Count(); ++i) {
        keys.push_back(chord.NoteAt(i).Pitch());
    }
    MidiOutput& device = Device();
    device.NotesOn(keys, VelocityByte);
    std::this_thread::sleep_for(hold);
    device.NotesOff(keys, VelocityByte);
}

}  // namespace triadora::play
