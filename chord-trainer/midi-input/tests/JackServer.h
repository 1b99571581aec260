// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "ChildProcess.h"

namespace triadora::test {

// A private jackd with the dummy backend (no sound card, no real-time scheduling) under a
// server name of its own, with its log and home in a folder of its own; clients of this
// process reach it once Export() has set JACK_DEFAULT_SERVER. jackd keeps its socket and
// shared memory in /dev/shm under the server's name; the destructor ends jackd by its PID,
// removes those files should it have been killed, and removes the folder.
class JackServer {
public:
    // MIDI crosses the server once a cycle: a shorter one delivers notes sooner.
    explicit JackServer(int cycleFrames = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts jackd and waits until its socket is there; false when it does not come up.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // SIGTERM by PID (SIGKILL after a grace time), as a server shut down.
    void Stop();
    // SIGKILL, as a crash: the socket stays behind.
    void Kill() { jackd_.Kill(); }
    bool Running() { return jackd_.Running(); }

    // Points this process's JACK clients at this server.
    void Export() const;
    const std::string& Name() const { return name_; }
    std::string Log() const;

private:
    void RemoveLeftovers() const;

    int cycleFrames_;
    std::string folder_;
    std::string name_;
    servers::ChildProcess jackd_;
};

}  // namespace triadora::test
