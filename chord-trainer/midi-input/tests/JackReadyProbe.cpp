// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a JACK server serves clients: a client opens on it (never starting one), registers a
// MIDI port and is activated. Prints "ready" and exits 0 if so; otherwise prints what the JACK
// library said and exits 1. Run as a process of its own by JackServer: a client opened and
// closed in the test's process, while that process's own clients open and close on another
// thread, races inside the JACK library, whose state lives as long as its last client.
// Usage: jack_ready_probe SERVER CLIENT
#include <jack/jack.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        argv[2], static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
        &status, argv[1]);
    if (client == nullptr) {
        std::printf("no client: status 0x%x\n", static_cast<unsigned>(status));
        return 1;
    }
    const bool ready =
        jack_port_register(client, "probe", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0) != nullptr &&
        jack_activate(client) == 0;
    jack_client_close(client);
    std::printf(ready ? "ready\n" : "a client, but no port or no activation\n");
    return ready ? 0 : 1;
}
