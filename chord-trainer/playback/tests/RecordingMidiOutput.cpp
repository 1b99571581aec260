// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingMidiOutput.h"

#include <algorithm>

namespace triadora {

bool RecordingMidiOutput::Open() {
    ++openCount_;
    open_ = !openFailure_;
    return open_;
}

void RecordingMidiOutput::NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    if (!open_) {
        throw MidiError(openFailure_.value_or("Вывод MIDI не открыт."));
    }
    const std::size_t first = sendCount_;
    sendCount_ += keys.size();
    if (failingMessage_ && *failingMessage_ >= first && *failingMessage_ < sendCount_) {
        throw MidiError(messageFailure_);
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::uint8_t key : keys) {
        messages_.push_back({0x90, key, velocity, now});
    }
}

void RecordingMidiOutput::NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) {
    if (!open_) {
        throw MidiError(openFailure_.value_or("Вывод MIDI не открыт."));
    }
    bool failed = false;
    for (std::uint8_t key : keys) {
        if (failingMessage_ == sendCount_++) {
            failed = true;
            continue;
        }
        messages_.push_back({0x80, key, velocity, std::chrono::steady_clock::now()});
    }
    if (failed) {
        throw MidiError(messageFailure_);
    }
}

void RecordingMidiOutput::Close() {
    ++closeCount_;
    open_ = false;
}

void RecordingMidiOutput::FailMessage(std::size_t number, std::string reason) {
    failingMessage_ = number;
    messageFailure_ = std::move(reason);
}

std::vector<std::uint8_t> RecordingMidiOutput::SoundingKeys() const {
    std::vector<std::uint8_t> sounding;
    for (const Message& m : messages_) {
        const int kind = m.Status & 0xF0;
        if (kind == 0x90 && m.Data2 > 0) {
            sounding.push_back(m.Data1);
        } else if (kind == 0x80 || kind == 0x90) {
            const auto it = std::find(sounding.begin(), sounding.end(), m.Data1);
            if (it != sounding.end()) {
                sounding.erase(it);
            }
        }
    }
    std::sort(sounding.begin(), sounding.end());
    return sounding;
}

}  // namespace triadora
