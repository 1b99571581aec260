// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace triadora {

// A failure of the MIDI output; what() is a Russian sentence naming the cause,
// shown to the student as it is.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A MIDI output taking three-byte short messages, as on the wire.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // False on a failure seen at once, never throws. An output may also finish opening in
    // the background; either way, Send throws MidiError naming what failed.
    virtual bool Open() = 0;
    virtual void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // Ends a group of messages meant to sound together, a chord's note-ons: an output may
    // hold the first of them back until the group is complete (the built-in synth starting a
    // stream does). Throws MidiError naming what failed.
    virtual void Flush() {}
    virtual void Close() = 0;
};

// The General MIDI soundfonts looked for, in order.
std::vector<std::filesystem::path> DefaultSoundfontPaths();

// The built-in synth: FluidSynth with the first usable soundfont of the list, heard
// through the default sound device.
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput();
std::unique_ptr<MidiOutput> MakeDefaultMidiOutput(std::vector<std::filesystem::path> soundfonts);

}  // namespace triadora
