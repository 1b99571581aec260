// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingMidiOutput.h"

#include <algorithm>

namespace triadora {

// Records notes as timed MIDI messages and can simulate failures. Chords enter through NotesOn and
// NotesOff, which throw while closed; keyboard events enter through Played, which does not look at
// open_. Both paths end in Record, and Sounding replays that record to find the notes still on.
// Neither Open nor Close resets the record or sendCount_.
bool RecordingMidiOutput::Open() {
    ++openCount_;
    open_ = !openFailure_;
    return open_;
}

void RecordingMidiOutput::NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    if (!open_) {
        throw MidiError(openFailure_.value_or("Вывод MIDI не открыт."));
    }
    // The whole chord is numbered before the check: with sendCount_ at 3, three keys take 3 to 5,
    // so a failing message 4 throws with nothing recorded and leaves the count at 6.
    const std::size_t first = sendCount_;
    sendCount_ += keys.size();
    if (failingMessage_ && *failingMessage_ >= first && *failingMessage_ < sendCount_) {
        throw MidiError(messageFailure_);
    }
    for (std::uint8_t key : keys) Record(0x90, key, velocity);
}

void RecordingMidiOutput::NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    if (!open_) {
        throw MidiError(openFailure_.value_or("Вывод MIDI не открыт."));
    }
    bool failed = false;
    for (std::uint8_t key : keys) {
        // The increment counts the failed note too; an unset failingMessage_ equals no number.
        if (failingMessage_ == sendCount_++) {
            failed = true;
            continue;
        }
        Record(0x80, key, velocity);
    }
    if (failed) {
        throw MidiError(messageFailure_);
    }
}

void RecordingMidiOutput::SetPlayedLive(bool live) {
    // Cleared before the scan, so that Played drops key presses that read it afterwards.
    playedLive_ = live;
    if (live) return;
    // As the synth does: what the keyboard still sounds is let go.
    for (const auto& [channel, key] : Sounding())
        if (channel == 1) Record(0x81, key, 0);
}

void RecordingMidiOutput::Played(const NoteEvent& event) noexcept {
    if (event.pedal) {
        Record(0xB1, SustainController, event.on ? 127 : 0);
    } else if (!event.on) {
        // Recorded even when not played live; Sounding ignores a note-off that matches no note-on.
        Record(0x81, event.key, 0);
    } else if (playedLive_) {
        Record(0x91, event.key, event.velocity);
    }
}

void RecordingMidiOutput::Record(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::lock_guard lock(mutex_);
    messages_.push_back({status, data1, data2, std::chrono::steady_clock::now()});
}

// The copy lets SetPlayedLive walk the result while Record takes the same non-recursive lock.
std::vector<RecordingMidiOutput::Message> RecordingMidiOutput::Messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

void RecordingMidiOutput::Close() {
    ++closeCount_;
    open_ = false;
}

void RecordingMidiOutput::FailMessage(std::size_t number, std::string reason) {
    failingMessage_ = number;
    messageFailure_ = std::move(reason);
}

std::vector<std::pair<int, std::uint8_t>> RecordingMidiOutput::Sounding() const {
    std::vector<std::pair<int, std::uint8_t>> on;  // channel, key
    for (const Message& m : Messages()) {
        const int kind = m.Status & 0xF0;
        const std::pair<int, std::uint8_t> which{m.Status & 0x0F, m.Data1};
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it; pedal messages
        // (0xB0) match neither branch.
        if (kind == 0x90 && m.Data2 > 0) {
            on.push_back(which);
        } else if (kind == 0x80 || kind == 0x90) {
            const auto it = std::find(on.begin(), on.end(), which);
            // One note-off removes one entry, so a key switched on twice and off once is still
            // listed.
            if (it != on.end()) {
                on.erase(it);
            }
        }
    }
    return on;
}

std::vector<std::uint8_t> RecordingMidiOutput::SoundingKeys() const {
    std::vector<std::uint8_t> sounding;
    for (const auto& [channel, key] : Sounding()) sounding.push_back(key);
    std::sort(sounding.begin(), sounding.end());
    return sounding;
}

}  // namespace triadora
