// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace servers {

namespace fs = std::filesystem;

namespace {

// Runs a private PulseAudio or PipeWire server for tests out of one temporary folder. The
// constructor writes the configuration for the chosen kind, then Start() brings up the session bus
// and the server's processes and polls with pactl until the server answers as expected. Server,
// client and pactl environments are all built from that same folder, so sockets and settings agree
// across restarts. Stop() and Kill() end the server but leave the bus, which goes only with the
// object. The logs the processes leave in the folder serve both error reports and the search for
// cycles a client missed.
constexpr int kReadyTimeoutMs = 15000;

}  // namespace

SoundServer::SoundServer(ServerKind kind, bool withSink) : kind_(kind), withSink_(withSink) {
    // mkdtemp replaces the six X's in this very buffer, so pattern holds the real folder name only
    // after the call.
    std::string pattern = (fs::temp_directory_path() / "sound-server.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    for (const char* sub : {"runtime", "home", "config", "state", "data", "cache"})
        fs::create_directories(folder_ + "/" + sub);
    ::chmod(RuntimeDir().c_str(), 0700);
    // Known before the bus runs: a client told of it early finds it once it is there.
    busAddress_ = "unix:path=" + RuntimeDir() + "/bus";
    // Clients must never start a server of their own when this one is away.
    std::ofstream(folder_ + "/client.conf") << "autospawn = no\n";

    if (kind_ == ServerKind::PulseAudio) {
        // No module-suspend-on-idle and no hardware: the sink runs on the clock alone. It rewinds,
        // as a sound card does: a flushed stream (a tempo switch) then plays its new sound at
        // once. (With norewinds=1 a flush left the new sound waiting a quarter of a second.)
        std::ofstream script(folder_ + "/server.pa");
        // StartPulseAudio() passes -n, which skips the default script, so this file is the
        // complete list of modules. The socket has to be PulseSocket(), the path clients and
        // WaitReady() use.
        script << "load-module module-native-protocol-unix socket=" << PulseSocket()
               << " auth-anonymous=1\n";
        if (withSink_) {
            script << "load-module module-null-sink sink_name=" << Sink
                   << " format=float32le rate=48000 channels=2\n"
                   << "set-default-sink " << Sink << "\n";
        }
    } else if (!withSink_) {
        // pipewire-pulse's own configuration, less the module that makes a sink when there is
        // none (an array in a conf.d fragment would only be added to).
        fs::create_directories(folder_ + "/config/pipewire");
        std::ifstream system("/usr/share/pipewire/pipewire-pulse.conf");
        std::ofstream own(folder_ + "/config/pipewire/pipewire-pulse.conf");
        for (std::string line; std::getline(system, line);) {
            // Only an active command line is dropped: it must name the module, contain "cmd" and
            // have no '#'. Comment lines that mention the module are copied like the rest.
            if (line.find("module-always-sink") != std::string::npos &&
                line.find("cmd") != std::string::npos && line.find('#') == std::string::npos)
                continue;
            own << line << "\n";
        }
    } else {
        // A fragment suffices here because adding to context.objects is what is wanted: the daemon
        // keeps its standard objects and gains the sink. It is found through the XDG_CONFIG_HOME
        // that ServerEnvironment() sets.
        fs::create_directories(folder_ + "/config/pipewire/pipewire.conf.d");
        std::ofstream(folder_ + "/config/pipewire/pipewire.conf.d/test-sink.conf")
            << "context.objects = [\n"
               "  { factory = adapter\n"
               "    args = {\n"
               "      factory.name = support.null-audio-sink\n"
               "      node.name = " << Sink << "\n"
               "      node.description = \"Test sink\"\n"
               "      media.class = Audio/Sink\n"
               "      object.linger = true\n"
               "      audio.position = [ FL FR ]\n"
               "      audio.rate = 48000\n"
               "      priority.session = 1009\n"
               "      priority.driver = 1009\n"
               "    }\n"
               "  }\n"
               "]\n";
    }
}

// Stop() spares the bus, so it is ended separately, and both come before the folder goes because
// the processes have their sockets and logs in it. The error_code overload keeps a failed removal
// from throwing out of the destructor.
SoundServer::~SoundServer() {
    Stop();
    bus_.Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Parses the whole log anew at each call, so a later call also sees lines written since. A log
// that does not exist yet gives an empty list.
std::vector<SoundServer::Miss> SoundServer::Misses() const {
    std::vector<Miss> misses;
    if (kind_ != ServerKind::PipeWire) return misses;
    // PipeWire stamps its log with CLOCK_MONOTONIC_RAW, which the steady clock is not.
    timespec raw{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    // Both clocks are read back to back so that they name the same instant; a log stamp is then
    // converted by its age. With rawNow 1000.5 and a stamp of 998.0, the miss lies 2.5 s before
    // steadyNow.
    const auto steadyNow = std::chrono::steady_clock::now();
    const double rawNow = static_cast<double>(raw.tv_sec) + static_cast<double>(raw.tv_nsec) * 1e-9;
    std::ifstream log(folder_ + "/pipewire.log");
    for (std::string line; std::getline(log, line);) {
        // [I][<seconds>] pw.node | [ impl-node.c: ... ] (<node>-<id>) client too slow! ... pos:<n> ...
        if (line.find("client too slow") == std::string::npos) continue;
        // The node's name may itself hold dashes, so the id is cut at the last dash before the
        // bracket: "(monitor-recorder-81)" gives "monitor-recorder".
        const auto open = line.find("] (");
        const auto close = line.find(')', open);
        const auto dash = close == std::string::npos ? close : line.rfind('-', close);
        const auto pos = line.find(" pos:");
        double stamp = 0;
        // A line lacking one of the parts is skipped, not guessed at. The sscanf result is 1 on
        // success because %*c reads the level letter without counting it.
        if (open == std::string::npos || dash == std::string::npos || dash < open ||
            pos == std::string::npos ||
            std::sscanf(line.c_str(), "[%*c][%lf]", &stamp) != 1)
            continue;
        // The +3 steps over "] (". The cycle is kept as text, such as " pos:4096", since it is
        // only compared for equality; if nothing follows it, substr runs to the end of the line.
        misses.push_back({line.substr(open + 3, dash - open - 3),
                          line.substr(pos, line.find(' ', pos + 1) - pos),
                          steadyNow - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(rawNow - stamp))});
    }
    return misses;
}

// Late clients of one cycle share its pos text, and the set folds them together: two clients late
// at pos:4096 and one at pos:8192 make 2.
std::size_t SoundServer::MissedCycles() const {
    std::set<std::string> cycles;
    for (const Miss& miss : Misses()) cycles.insert(miss.cycle);
    return cycles.size();
}

// Keeps the order of the log and needs the exact node name, without the id that Misses() cut off.
std::vector<std::chrono::steady_clock::time_point> SoundServer::CyclesMissedBy(
    const std::string& node) const {
    std::vector<std::chrono::steady_clock::time_point> cycles;
    for (const Miss& miss : Misses())
        if (miss.node == node) cycles.push_back(miss.at);
    return cycles;
}

const char* SoundServer::Name() const {
    return kind_ == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}

// For PulseAudio this path is dictated by server.pa; for PipeWire it is where pipewire-pulse puts
// its socket under XDG_RUNTIME_DIR.
std::string SoundServer::PulseSocket() const {
    return kind_ == ServerKind::PulseAudio ? RuntimeDir() + "/native"
                                           : RuntimeDir() + "/pulse/native";
}

Environment SoundServer::ServerEnvironment() const {
    Environment env{
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", folder_ + "/home"},
        {"XDG_RUNTIME_DIR", RuntimeDir()},
        {"XDG_CONFIG_HOME", folder_ + "/config"},
        {"XDG_STATE_HOME", folder_ + "/state"},
        {"XDG_DATA_HOME", folder_ + "/data"},
        {"XDG_CACHE_HOME", folder_ + "/cache"},
        {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
        {"LANG", "C.UTF-8"},
    };
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    return env;
}

// Depends only on the folder and the kind, so it can be taken before Start() and still holds after
// a restart.
Environment SoundServer::ClientEnvironment() const {
    Environment env{
        {"PULSE_SERVER", "unix:" + PulseSocket()},
        {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
        {"XDG_RUNTIME_DIR", RuntimeDir()},
        {"PIPEWIRE_RUNTIME_DIR", RuntimeDir()},
        {"PIPEWIRE_REMOTE", "pipewire-0"},
        {"HOME", folder_ + "/home"},
        {"XDG_CONFIG_HOME", folder_ + "/config"},
        {"XDG_STATE_HOME", folder_ + "/state"},
        {"XDG_CACHE_HOME", folder_ + "/cache"},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
    };
    return env;
}

// Overwrites variables already set, for the whole process, and nothing puts the old values back.
// As setenv must not race with getenv in other threads, call it before such threads run.
void SoundServer::ExportToThisProcess(const std::string& sdlDriver) const {
    for (const auto& [name, value] : ClientEnvironment()) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", sdlDriver.c_str(), 1);
}

// pactl prints the new module's index on success, so empty output is taken as a refusal. The sink
// lives in the running server only: the configuration files are not changed, and a restart comes
// up without it.
bool SoundServer::AddSink(const std::string& name, int channels) {
    const std::string loaded =
        Pactl({"load-module", "module-null-sink", QString::fromStdString("sink_name=" + name),
               "format=float32le", "rate=48000", QStringLiteral("channels=%1").arg(channels)});
    if (loaded.empty()) return false;
    Pactl({"set-default-sink", QString::fromStdString(name)});
    // The answer to set-default-sink is not looked at; what counts is that the server itself
    // reports the new default.
    return QTest::qWaitFor(
        [&] { return Pactl({"info"}).find("Default Sink: " + name) != std::string::npos; },
        kReadyTimeoutMs);
}

// The short list has one line per stream, so newlines are counted; empty output gives 0.
std::size_t SoundServer::SinkInputs() const {
    const std::string list = Pactl({"list", "short", "sink-inputs"});
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

std::string SoundServer::Pactl(const QStringList& arguments, int timeoutSeconds) const {
    return RunTool("pactl", arguments,
                   {{"PULSE_SERVER", "unix:" + PulseSocket()},
                    {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
                    {"HOME", folder_ + "/home"},
                    {"XDG_CONFIG_HOME", folder_ + "/config"}},
                   std::chrono::seconds(timeoutSeconds));
}

// running_ records what Start(), Stop() and Kill() did, not whether the processes live. After a
// failed start Stop() ends whichever processes did come up, so the next attempt does not meet
// them.
bool SoundServer::Start() {
    error_.clear();
    if (running_) return true;
    const bool started = kind_ == ServerKind::PulseAudio ? StartPulseAudio() : StartPipeWire();
    if (!started) {
        error_ += "\n--- server output ---\n" + Logs();
        Stop();
        return false;
    }
    running_ = true;
    return true;
}

bool SoundServer::StartPulseAudio() {
    if (!StartBus()) return false;
    // --system=no: as root PulseAudio only warns and runs as a per-user daemon.
    if (!pulse_.Start({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                       "--exit-idle-time=-1", "--realtime=yes", "--high-priority=yes",
                       "--log-target=stderr", "-F", folder_ + "/server.pa"},
                      ServerEnvironment(), folder_ + "/pulseaudio.log")) {
        error_ = "pulseaudio could not be started";
        return false;
    }
    return WaitReady({&pulse_});
}

// A bus that is already running is kept, which is how it outlasts server restarts.
bool SoundServer::StartBus() {
    if (bus_.Running()) return true;
    const std::string socket = RuntimeDir() + "/bus";
    if (!bus_.Start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=unix:path=" + socket},
                    ServerEnvironment(), folder_ + "/dbus.log")) {
        error_ = "dbus-daemon could not be started";
        return false;
    }
    (void)QTest::qWaitFor([&] { return fs::exists(socket) || !bus_.Running(); }, kReadyTimeoutMs);
    // The wait also ends when the daemon exits, so its result is dropped and the socket decides.
    if (!fs::exists(socket)) {
        error_ = "the session bus did not come up";
        return false;
    }
    return true;
}

bool SoundServer::StartPipeWire() {
    if (!StartBus()) return false;
    const Environment env = ServerEnvironment();
    // Its graph's scheduling at info level (only that): a cycle a client missed is logged.
    Environment daemonEnv = env;
    // Level 2 (warnings) for everything, 3 (info) for pw.node. Misses() depends on this: it reads
    // those lines from pipewire.log.
    daemonEnv["PIPEWIRE_DEBUG"] = "2,pw.node:3";
    if (!pipewire_.Start({"pipewire"}, daemonEnv, folder_ + "/pipewire.log")) {
        error_ = "pipewire could not be started";
        return false;
    }
    // wireplumber and pipewire-pulse find the daemon by its socket; WaitReady says if it ended.
    (void)QTest::qWaitFor(
        [&] { return fs::exists(RuntimeDir() + "/pipewire-0") || !pipewire_.Running(); },
        kReadyTimeoutMs);
    // If wireplumber fails, pipewire-pulse is not tried; Start() cleans up what is already
    // running.
    if (!wireplumber_.Start({"wireplumber"}, env, folder_ + "/wireplumber.log") ||
        !pulse_.Start({"pipewire-pulse"}, env, folder_ + "/pipewire-pulse.log")) {
        error_ = "wireplumber or pipewire-pulse could not be started";
        return false;
    }
    return WaitReady({&pipewire_, &wireplumber_, &pulse_});
}

// Ready once the pulse protocol answers with our sink as the default one (at all, with no sink).
bool SoundServer::WaitReady(const std::vector<ChildProcess*>& watch) {
    std::string info;
    ChildProcess* ended = nullptr;
    const bool ready = QTest::qWaitFor(
        [&] {
            // A dead process ends the wait early by returning true, which is why ended is checked
            // before ready below. If several have died, the last in the list is reported.
            for (ChildProcess* child : watch)
                if (!child->Running()) ended = child;
            if (ended != nullptr) return true;
            // Spares a pactl run while there is no socket. The file alone proves nothing, as a
            // killed server leaves its own behind, so pactl must get an answer too.
            if (!fs::exists(PulseSocket())) return false;
            info = Pactl({"info"}, 2);
            if (!withSink_) return info.find("Server Name:") != std::string::npos;
            return info.find(std::string("Default Sink: ") + Sink) != std::string::npos;
        },
        kReadyTimeoutMs);
    if (ended != nullptr) {
        error_ = std::string(Name()) + ": a server process ended while starting (exit code " +
                 std::to_string(ended->ExitCode()) + ")";
        return false;
    }
    if (ready) return true;
    error_ = std::string(Name()) + " did not offer " + Sink + " as the default sink within " +
             std::to_string(kReadyTimeoutMs / 1000) + " s; pactl info said:\n" + info;
    return false;
}

// The daemon goes last because the other two are its clients. Also runs after a failed start and
// from the destructor, when some of these were never started.
void SoundServer::Stop() {
    pulse_.Stop();
    wireplumber_.Stop();
    pipewire_.Stop();
    running_ = false;
}

// running_ stays true: the server still counts as started without its session manager.
void SoundServer::StopSessionManager() {
    if (kind_ == ServerKind::PipeWire) wireplumber_.Stop();
}

// Returns true without waiting on PulseAudio or when wireplumber already runs. Otherwise it waits
// on all three processes, so the death of any of them is reported too.
bool SoundServer::StartSessionManager() {
    if (kind_ != ServerKind::PipeWire || wireplumber_.Running()) return true;
    if (!wireplumber_.Start({"wireplumber"}, ServerEnvironment(), folder_ + "/wireplumber.log")) {
        error_ = "wireplumber could not be started";
        return false;
    }
    return WaitReady({&pipewire_, &wireplumber_, &pulse_});
}

void SoundServer::Kill() {
    pulse_.Kill();
    wireplumber_.Kill();
    pipewire_.Kill();
    running_ = false;
}

// The bus is not among Pids() and keeps running. SIGSTOP cannot be caught, so the processes halt
// without telling their clients; running_ does not change.
void SoundServer::Freeze() {
    for (const pid_t pid : Pids()) ::kill(pid, SIGSTOP);
}

void SoundServer::Thaw() {
    for (const pid_t pid : Pids()) ::kill(pid, SIGCONT);
}

std::vector<pid_t> SoundServer::Pids() const {
    std::vector<pid_t> pids;
    // Only positive PIDs may pass: to kill(), 0 means the caller's own process group and -1 every
    // process it may signal.
    for (const ChildProcess* child : {&pipewire_, &wireplumber_, &pulse_})
        if (child->Pid() > 0) pids.push_back(child->Pid());
    return pids;
}

// Goes through the log names of both kinds and takes those that exist, so it needs no look at
// kind_ and works after the processes have ended.
std::string SoundServer::Logs() const {
    std::string logs;
    for (const char* name : {"pulseaudio", "dbus", "pipewire", "wireplumber", "pipewire-pulse"}) {
        const std::string path = folder_ + "/" + name + ".log";
        if (fs::exists(path)) logs += std::string("[") + name + "]\n" + ReadFile(path);
    }
    return logs;
}

}  // namespace servers
