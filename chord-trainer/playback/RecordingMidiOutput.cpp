// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingMidiOutput.h"

#include <algorithm>

namespace triadora {

// A set openFailure_ makes this return false, and Send then throws that text; the attempt is
// counted either way.
bool RecordingMidiOutput::Open() {
    ++openCount_;
    open_ = !openFailure_;
    return open_;
}

void RecordingMidiOutput::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    // Taken before both checks, so a refused send uses up a number too, and the next try after a
    // chosen failure goes through.
    const std::size_t number = sendCount_++;
    if (!open_) {
        throw MidiError(openFailure_.value_or("Вывод MIDI не открыт."));
    }
    if (failingMessage_ == number) {
        throw MidiError(messageFailure_);
    }
    messages_.push_back({status, data1, data2, std::chrono::steady_clock::now()});
}

void RecordingMidiOutput::Close() {
    ++closeCount_;
    open_ = false;
}

void RecordingMidiOutput::FailMessage(std::size_t number, std::string reason) {
    failingMessage_ = number;
    messageFailure_ = std::move(reason);
}

// Replays the log, one entry per note-on: 60 on, 60 on, 60 off leaves one 60.
std::vector<std::uint8_t> RecordingMidiOutput::SoundingKeys() const {
    std::vector<std::uint8_t> sounding;
    for (const Message& m : messages_) {
        const int kind = m.Status & 0xF0;
        // The mask drops the channel (0x91 becomes 0x90); a note-on at velocity 0 falls through as
        // a note-off.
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
