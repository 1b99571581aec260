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
// shared memory in /dev/shm under the server's name, and every server of the machine shares
// one registry there with room for eight: PrivateSharedMemory() gives this process a /dev/shm
// of its own first, so that tests side by side never meet. The destructor ends jackd by its
// PID, removes what it leaves in /dev/shm should it have been killed, and removes the folder.
class JackServer {
public:
    // MIDI crosses the server once a cycle: a shorter one delivers notes sooner.
    explicit JackServer(int cycleFrames = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Call first in main, while the process has one thread: mounts an empty /dev/shm, and a
    // System V IPC namespace of its own, for this process and the servers it starts (as root,
    // or through a user namespace of its own). False where the system allows neither: the
    // machine's /dev/shm is used, as by any JACK client.
    static bool PrivateSharedMemory();

    // Starts jackd and waits until a client of this process can open on it and register a
    // port; a server that does not get that far within `limit` is ended and started once more
    // under a fresh name. False when neither came up: Log() says why.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // SIGTERM by PID (SIGKILL after a grace time), as a server shut down.
    void Stop();
    // SIGKILL, as a crash: the socket stays behind.
    void Kill() { jackd_.Kill(); }
    bool Running() { return jackd_.Running(); }

    // Points this process's JACK clients at this server.
    void Export();
    const std::string& Name() const { return name_; }
    // The logs of every start, the failed ones' first, with what the readiness probe saw.
    std::string Log() const;

private:
    bool StartOnce(std::chrono::steady_clock::time_point end);
    void RemoveLeftovers() const;
    void NewName();

    int cycleFrames_;
    std::string folder_;
    std::string name_;
    std::string log_;        // this start's
    std::string probeSaid_;  // why this start failed
    std::string failures_;   // the logs of the starts that failed before it
    int starts_ = 0;
    bool exported_ = false;
    servers::ChildProcess jackd_;
};

}  // namespace triadora::test
