// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MidiOutput.h"

namespace triadora {

// A MIDI output that keeps what it is sent as the messages of the wire (note-on 0x90, note-off
// 0x80, key, velocity), for tests; a keyboard's keys on the second channel (0x91, 0x81, the
// pedal 0xB1 64), recorded while it is played live, on the MIDI thread that plays them (the
// record has a lock of its own). It can be told to fail its open, or to fail one message: a
// chord's note-ons then go out none of them, and of its note-offs the failed one is missing.
class RecordingMidiOutput : public MidiOutput, private NoteSink {
public:
    struct Message {
        std::uint8_t Status = 0;
        std::uint8_t Data1 = 0;
        std::uint8_t Data2 = 0;
        std::chrono::steady_clock::time_point Time;

        bool operator==(const Message& other) const {
            return Status == other.Status && Data1 == other.Data1 && Data2 == other.Data2;
        }
    };

    bool Open() override;
    void NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) override;
    void NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) override;
    void SetPlayedLive(bool live) override;
    NoteSink* Keys() override { return this; }
    void KeysPlayed(const NoteEvent&) override {}
    void Close() override;

    void FailOpen(std::string reason) { openFailure_ = std::move(reason); }
    // The message with this 0-based number (counting every note, sent or not) fails.
    void FailMessage(std::size_t number, std::string reason);

    bool IsOpen() const { return open_; }
    bool PlayedLive() const { return playedLive_; }
    int OpenCount() const { return openCount_; }
    int CloseCount() const { return closeCount_; }
    std::vector<Message> Messages() const;
    // Keys switched on and not yet off, by channel, counting repeated note-ons of one key.
    std::vector<std::uint8_t> SoundingKeys() const;

private:
    void Played(const NoteEvent& event) noexcept override;
    void Record(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    std::vector<std::pair<int, std::uint8_t>> Sounding() const;  // channel, key

    std::optional<std::string> openFailure_;
    std::optional<std::size_t> failingMessage_;
    std::string messageFailure_;
    std::size_t sendCount_ = 0;
    bool open_ = false;
    std::atomic<bool> playedLive_{false};
    int openCount_ = 0;
    int closeCount_ = 0;
    mutable std::mutex mutex_;  // a leaf, for the record
    std::vector<Message> messages_;
};

}  // namespace triadora
