// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "NoteEvent.h"

namespace triadora {

// A failure of the MIDI output; what() is a Russian sentence naming the cause,
// shown to the student as it is.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's MIDI output: chords on channel 1, and a MIDI keyboard's keys on a channel of
// their own, so that neither ends the other's notes. Every call comes from the window's
// thread, but the keys given to Keys(), on the MIDI system's.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // False on a failure seen at once, never throws. An output may also finish opening in
    // the background; either way, NotesOn throws MidiError naming what failed.
    virtual bool Open() = 0;
    // The keys sound together from one instant (a chord), each at `velocity`, in this order.
    // All or none: when it throws MidiError, none of them sounds.
    virtual void NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) = 0;
    // Every key is switched off, also when one fails; the first failure is thrown after.
    virtual void NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) = 0;
    // A keyboard is played through the output: each key sounds as it is pressed, often while
    // others still sound. An output that renders ahead keeps that short then, since a key
    // heard at once throws away what was rendered ahead of the keys already sounding.
    // Keys also sound only while played live; when that ends, keys still sounding are let go.
    virtual void SetPlayedLive(bool /*live*/) {}
    // Where a MIDI keyboard's keys and pedal go as they are played, on the MIDI system's
    // thread, however busy the window's thread is; null for an output that cannot play them.
    // It lives as long as the output.
    virtual NoteSink* Keys() { return nullptr; }
    // Window's thread, soon after each event went to Keys(): the output sees that a key is
    // heard (a stream paused since the last key is resumed, say), and may rest once keys are
    // let go. Never throws.
    virtual void KeysPlayed(const NoteEvent& /*event*/) {}
    virtual void Close() = 0;
};

// The General MIDI soundfonts looked for, in order.
std::vector<std::filesystem::path> DefaultSoundfontPaths();

// The built-in synth: FluidSynth with the first usable soundfont of the list, heard
// through the program's sound stream.
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput();
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput(std::vector<std::filesystem::path> soundfonts);

}  // namespace triadora
