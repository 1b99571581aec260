// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackKeyboard.h"

#include <RtMidi.h>

#include <chrono>
#include <thread>

namespace triadora::test {

struct JackKeyboard::Output {
    explicit Output(const std::string& name) : out(RtMidi::UNIX_JACK, name) {}
    RtMidiOut out;
};

JackKeyboard::JackKeyboard(const std::string& name) : out_(std::make_unique<Output>(name)) {
    out_->out.openVirtualPort("out");
}

// RtMidi's JACK output frees its queue before it closes its client, while JACK's thread may
// still read the queue (a crash about once in 800 outputs played into and dropped): closing
// the port first stops that thread reading it at its next cycle, a few milliseconds away.
JackKeyboard::~JackKeyboard() {
    out_->out.closePort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void JackKeyboard::Send(const std::vector<std::uint8_t>& message) { out_->out.sendMessage(&message); }

}  // namespace triadora::test
