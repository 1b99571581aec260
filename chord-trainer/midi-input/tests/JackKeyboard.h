// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace triadora::test {

// A MIDI keyboard played from the test's own process: a JACK client with an output port
// "<name>:out", on the server JACK_DEFAULT_SERVER names.
class JackKeyboard {
public:
    explicit JackKeyboard(const std::string& name);
    ~JackKeyboard();
    JackKeyboard(const JackKeyboard&) = delete;
    JackKeyboard& operator=(const JackKeyboard&) = delete;

    void Send(const std::vector<std::uint8_t>& message);

private:
    struct Output;
    std::unique_ptr<Output> out_;
};

}  // namespace triadora::test
