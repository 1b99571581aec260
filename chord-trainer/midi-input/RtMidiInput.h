// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "MidiInput.h"

class QSocketNotifier;

namespace triadora {

// Hears every MIDI source the system offers, each through a port of its own, with no dialog:
// those of the ALSA sequencer when /dev/snd/seq is there, and those of a JACK server when one
// runs (jackd, or PipeWire's JACK when that is the JACK library loaded). A JACK server is
// never started: the library's JACK client opens with JackNoStartServer, and the server's
// socket is looked for first, so that no attempt is made (nor its messages printed) while
// none runs. A source that appears is found at the next scan, one that vanishes is closed,
// and one that comes back is opened again; MidiSourceFilter says which ports are left alone.
// A JACK server that goes away, even killed, takes its sources with it at the next scan, and
// one started again is used afresh.
// A source that vanishes and comes back between two scans (within scanInterval) keeps a port
// that no longer hears it, until it next vanishes for a scan.
//
// Threads:
// - The owner thread, the one the object lives in (the window's), constructs and destroys it,
//   calls Sources() and receives every signal. The constructor only starts the watcher; it
//   never waits for a MIDI system.
// - The watcher thread, started by the constructor and joined by the destructor, scans the
//   MIDI systems at once and then every scanInterval, sleeping on a condition variable that
//   the destructor wakes. It alone opens and closes ports, and it hands the list of sources
//   to the owner thread by a queued call.
// - The MIDI library's threads (for each open port: ALSA's input thread, JACK's process
//   thread) run the message callback, which parses the message and posts a queued call to the
//   owner thread; it takes no lock of ours (Qt's post holds its event queue's lock for a
//   moment) and waits for nothing.
// Lock order: one mutex, guarding the watcher's quit flag; it is held alone, and never while
// calling the MIDI library or Qt. The destructor sets the flag and joins the watcher, which
// closes every port before it ends; closing a port waits for that port's library thread, so
// no callback runs once the watcher is joined. Calls posted and not yet delivered are dropped
// with the object.
class RtMidiInput : public MidiInput {
public:
    struct Options {
        // The name our MIDI clients are known by; ports of a client of this name are ours.
        std::string clientName = "Triadora";
        std::chrono::milliseconds scanInterval{500};
        // The ALSA sequencer's device; empty for none, so that only JACK's sources are heard.
        std::string sequencerDevice = "/dev/snd/seq";
    };

    explicit RtMidiInput(QObject* parent = nullptr);
    explicit RtMidiInput(Options options, QObject* parent = nullptr);
    ~RtMidiInput() override;
    RtMidiInput(const RtMidiInput&) = delete;
    RtMidiInput& operator=(const RtMidiInput&) = delete;

    QStringList Sources() const override { return sources_; }

    struct Hub;  // the hand-off to the owner thread

private:
    class Watcher;

    void TakeDelivered();

    QStringList sources_;  // owner thread only, as the ring's last mark had it
    std::unique_ptr<Hub> hub_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    std::unique_ptr<Watcher> watcher_;  // last: joined before the hub goes
};

}  // namespace triadora
