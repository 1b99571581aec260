// SPDX-License-Identifier: GPL-3.0-or-later
#include "play.h"

#include <exception>
#include <thread>
#include <utility>

#include "Chords.h"

namespace triadora::play {

namespace {

constexpr std::uint8_t NoteOnStatus = 0x90;
constexpr std::uint8_t NoteOffStatus = 0x80;

std::unique_ptr<MidiOutput> MidiDevice;
std::uint8_t VelocityByte = 0;

void SendShort(std::uint8_t status, std::uint8_t pitch) {
    if (!MidiDevice) {
        throw MidiError("Вывод MIDI не создан.");
    }
    MidiDevice->Send(status, pitch, VelocityByte);
}

// Best effort: the notes must not stay on even if one of the note-offs fails;
// the first failure is kept for the caller.
void SwitchOff(const notation::TChord& chord, std::int32_t count, std::exception_ptr& firstError) {
    for (std::int32_t i = 0; i < count; ++i) {
        try {
            NoteOff(chord.NoteAt(i).Pitch());
        } catch (const MidiError&) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
}

}  // namespace

void Start(std::unique_ptr<MidiOutput> device) {
    End();
    MidiDevice = std::move(device);
    if (MidiDevice) {
        MidiDevice->Open();
    }
}

void End() {
    if (MidiDevice) {
        MidiDevice->Close();
        MidiDevice.reset();
    }
}

void NoteOn(std::uint8_t pitch) {
    SendShort(NoteOnStatus, pitch);
    MidiDevice->Flush();
}

void NoteOff(std::uint8_t pitch) { SendShort(NoteOffStatus, pitch); }

void SetVelocity(std::uint8_t v) { VelocityByte = v; }

std::uint8_t Velocity() { return VelocityByte; }

void PlayChord(const notation::TChord& chord, std::chrono::milliseconds hold) {
    std::exception_ptr error;
    std::int32_t switchedOn = 0;
    try {
        for (; switchedOn < chord.Count(); ++switchedOn) {
            SendShort(NoteOnStatus, chord.NoteAt(switchedOn).Pitch());
        }
        // The notes sound together.
        MidiDevice->Flush();
    } catch (const MidiError&) {
        error = std::current_exception();
    }
    if (!error) {
        std::this_thread::sleep_for(hold);
    }
    SwitchOff(chord, switchedOn, error);
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace triadora::play
