// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace triadora {

// A failure of the MIDI output; what() is a Russian sentence naming the cause,
// shown to the student as it is.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's MIDI output: notes on channel 1. Every call comes from the window's thread.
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
    virtual void SetPlayedLive(bool /*live*/) {}
    virtual void Close() = 0;
};

// The General MIDI soundfonts looked for, in order.
std::vector<std::filesystem::path> DefaultSoundfontPaths();

// The built-in synth: FluidSynth with the first usable soundfont of the list, heard
// through the program's sound stream.
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput();
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput(std::vector<std::filesystem::path> soundfonts);

}  // namespace triadora
