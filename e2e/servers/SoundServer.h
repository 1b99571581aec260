// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace servers {

enum class ServerKind { PulseAudio, PipeWire };

// A private sound server with one null sink, "test_sink" (float, stereo, 48 kHz), as the
// default sink (or none at first). Everything lives in its own temporary folder (runtime, home, config and
// state directories); nothing of the user's session is touched. PulseAudio runs as a plain
// daemon; PipeWire as pipewire, wireplumber and pipewire-pulse. Either runs on a private D-Bus
// session bus, which stays up while the server restarts, as on a desktop: there the server
// owns "org.pulseaudio.Server" while it runs.
class SoundServer {
  public:
    static constexpr const char* Sink = "test_sink";
    static constexpr const char* Monitor = "test_sink.monitor";
    static constexpr int Rate = 48000;

    // `withSink` false: the server starts with no sink at all (on PipeWire, not even the
    // "auto_null" pipewire-pulse makes when there is none); AddSink gives it one later.
    explicit SoundServer(ServerKind kind, bool withSink = true);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts it (again) on the same sockets and waits until the sink is the default; false
    // with Error() holding the server's own output when it does not come up.
    bool Start();
    // Ends the server's processes by PID (SIGTERM, then SIGKILL); the folder stays.
    void Stop();
    // SIGKILL, as a crash.
    void Kill();
    // PipeWire's session manager ended, and started again (waiting until the sink is the
    // default once more): while it is away, nothing links a new stream. Nothing on PulseAudio.
    void StopSessionManager();
    bool StartSessionManager();
    void Freeze();  // SIGSTOP: hangs every client that waits for it
    void Thaw();    // SIGCONT
    bool Running() const { return running_; }

    ServerKind Kind() const { return kind_; }
    const char* Name() const;
    const std::string& Folder() const { return folder_; }
    std::string RuntimeDir() const { return folder_ + "/runtime"; }
    std::string PulseSocket() const;
    std::string Error() const { return error_; }
    // Everything the server processes wrote so far.
    std::string Logs() const;
    std::vector<pid_t> Pids() const;
    // Graph cycles PipeWire has run without every client of them done in time, by its own log
    // ("client too slow", one per cycle however many clients were late); a client late for a
    // cycle is missing from it, and what it plays comes one cycle later from then on.
    // Always 0 on PulseAudio, which mixes from the queues it holds and waits for no client.
    std::size_t MissedCycles() const;
    // When PipeWire ran a cycle without the client `node` (a node name: "monitor-recorder",
    // "metronome") done in time, by its log, on this process's steady clock. Empty on PulseAudio.
    std::vector<std::chrono::steady_clock::time_point> CyclesMissedBy(const std::string& node) const;

    // What a client needs to reach this server and no other: PULSE_SERVER for libpulse
    // (SDL's pulseaudio driver), the runtime folder and PIPEWIRE_REMOTE for SDL's
    // pipewire driver, and a private home so that no client writes into the user's.
    Environment ClientEnvironment() const;
    // Applies ClientEnvironment() to this process and picks SDL's driver ("pulseaudio" or
    // "pipewire"); call before the first SDL audio call.
    void ExportToThisProcess(const std::string& sdlDriver) const;

    // A null sink `name` (float, 48 kHz) with `channels` channels, made the default one; false
    // when the server would not load it.
    bool AddSink(const std::string& name, int channels);
    // The playback streams on the server, of every client (`pactl list short sink-inputs`).
    std::size_t SinkInputs() const;

    // Runs pactl with these arguments against this server (bounded by `timeoutSeconds`); what
    // it printed.
    std::string Pactl(const QStringList& arguments, int timeoutSeconds = 3) const;

  private:
    bool StartBus();
    bool StartPulseAudio();
    bool StartPipeWire();
    bool WaitReady(const std::vector<ChildProcess*>& watch);
    Environment ServerEnvironment() const;
    // PipeWire's "client too slow" lines: which client, in which cycle, and when.
    struct Miss {
        std::string node;
        std::string cycle;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Miss> Misses() const;

    ServerKind kind_;
    bool withSink_;
    std::string folder_;
    std::string error_;
    bool running_ = false;
    std::string busAddress_;
    ChildProcess bus_;
    ChildProcess pulse_;        // pulseaudio, or pipewire-pulse
    ChildProcess pipewire_;
    ChildProcess wireplumber_;
};

}  // namespace servers
