// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "MidiOutput.h"

namespace notation {
class TChord;
}

// The play unit: owns the one MIDI output of the program.
namespace triadora::play {

// Keeps the device and opens it; a failed open is not reported here, the program
// starts anyway and the first note brings the error.
void Start(std::unique_ptr<MidiOutput> device);
// Closes and frees the device.
void End();

// One note on and off on channel 1 with the current velocity; throw MidiError.
void NoteOn(std::uint8_t pitch);
void NoteOff(std::uint8_t pitch);
void SetVelocity(std::uint8_t v);
// A key of a MIDI keyboard, as played: on at its own velocity, off at its release, through
// the output's Keys() as the MIDI thread would give it, and followed up at once.
void KeyDown(std::uint8_t pitch, std::uint8_t velocity);
void KeyUp(std::uint8_t pitch);
// Where a MIDI input gives the keys it hears (MidiOutput::Keys): always there, also with no
// output or one that plays no keys; it must not outlive the play unit's output. Any thread.
NoteSink& Keys();
// The window's follow-up once an event reached it (MidiOutput::KeysPlayed).
void KeysPlayed(const NoteEvent& event);
// Whether a keyboard is being played through the output (see MidiOutput::SetPlayedLive).
void SetPlayedLive(bool live);
std::uint8_t Velocity();

// "Послушать" without the window: the chord's notes on together in chord order, the hold on
// the calling thread, the note-offs in the same order. A chord that fails to start leaves no
// note on and is not held; a failed note-off does not keep the others on. The first error is
// rethrown.
void PlayChord(const notation::TChord& chord,
               std::chrono::milliseconds hold = std::chrono::milliseconds(1000));

}  // namespace triadora::play
