// SPDX-License-Identifier: GPL-3.0-or-later
// One file: the watcher, the ports it opens and the hand-off to the owner thread share types
// (Port, Hub) that nothing else sees, and the lifetimes of all three are one design.
#include "RtMidiInput.h"

#include <RtMidi.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "EventRing.h"
#include "MidiSourceFilter.h"

namespace triadora {
namespace {

// Quiet unless asked for: QT_LOGGING_RULES="triadora.midi.debug=true".
Q_LOGGING_CATEGORY(midiLog, "triadora.midi", QtWarningMsg)

// A file as it is now, to tell a server started anew (a new socket) from the one we knew.
using FileId = std::tuple<dev_t, ino_t, long, long>;

std::optional<FileId> Identify(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Whether a server still listens on the socket: one that was killed leaves its socket file
// behind. Neither jackd nor PipeWire minds a connection closed unused.
bool Listening(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: keep what we have
    const int done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const bool refused = done != 0 && (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

std::string EnvironmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::string(value) : fallback;
}

// PipeWire ships a JACK library of its own that a desktop may load in place of jackd's.
bool JackLibraryIsPipeWire() {
    static const bool pipeWire = [] {
        bool found = false;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
                if (path.find("libjack.so") == std::string_view::npos) return 0;
                *static_cast<bool*>(data) = path.find("pipewire") != std::string_view::npos;
                return 1;
            },
            &found);
        return found;
    }();
    return pipeWire;
}

// The socket of the JACK server this process would reach: jackd's in /dev/shm, named after the
// server (JACK_DEFAULT_SERVER) and, unless JACK_PROMISCUOUS_SERVER is set, the user; or
// PipeWire's own, when the JACK library is PipeWire's.
std::string JackServerSocket() {
    if (JackLibraryIsPipeWire()) {
        std::string remote = EnvironmentOr("PIPEWIRE_REMOTE", "pipewire-0");
        if (remote.starts_with('/')) return remote;
        return EnvironmentOr("PIPEWIRE_RUNTIME_DIR", EnvironmentOr("XDG_RUNTIME_DIR", "/tmp")) +
               "/" + remote;
    }
    const std::string server = EnvironmentOr("JACK_DEFAULT_SERVER", "default");
    if (std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr) return "/dev/shm/jack_" + server + "_0";
    return "/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0";
}

// A system that could not be reached although its device or socket is there is tried again
// this much later: a server killed leaves its socket behind, and every try prints the JACK
// library's complaints.
constexpr std::chrono::seconds RetryFailed{10};

// One client of the MIDI library: a port's connection, or the client that lists ports. Its
// errors come to `failed` instead of standard error (and instead of exceptions). A port's
// callback, on the library's thread, keeps what its source holds down, so that a source that
// goes away can let go of it; the watcher reads that once the library's thread has ended.
struct Port {
    std::atomic<bool> failed{false};
    std::unique_ptr<RtMidiIn> in;
    std::uint16_t source = 0;
    RtMidiInput::Hub* hub = nullptr;
    std::array<std::atomic<std::uint64_t>, 16 * 2> keys{};  // channel * 128 + key
    std::atomic<std::uint16_t> pedals{0};                    // by channel

    void Note(const NoteEvent& e) {
        if (e.pedal) {
            const auto bit = static_cast<std::uint16_t>(1u << e.channel);
            const std::uint16_t was = pedals.load(std::memory_order_relaxed);
            pedals.store(e.on ? was | bit : was & ~bit, std::memory_order_relaxed);
            return;
        }
        const std::size_t slot = std::size_t{e.channel} * 128 + e.key;
        std::atomic<std::uint64_t>& word = keys[slot / 64];
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        const std::uint64_t was = word.load(std::memory_order_relaxed);
        word.store(e.on ? was | bit : was & ~bit, std::memory_order_relaxed);
    }
};

}  // namespace

// What the library's threads and the watcher hand to the owner thread: events in the order
// they were played, and a mark where the list of sources changed. A writer never waits: a
// full ring drops the event (the owner thread has not run for thousands of events).
struct RtMidiInput::Hub {
    struct Item {
        NoteEvent event;
        bool sourcesChanged = false;
    };

    explicit Hub(RtMidiInput& input) : owner(input), wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Hub() {
        if (wake >= 0) ::close(wake);
    }
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Any thread: the sink hears it now, the owner thread soon. A write to an eventfd neither
    // locks nor allocates nor blocks.
    void Deliver(const NoteEvent& event) {
        if (NoteSink* sink = owner.Sink()) sink->Played(event);
        Post({event, false});
    }
    void Post(const Item& item) {
        if (!ring.Push(item)) {
            // A list of sources is never lost: the owner thread takes it after the ring.
            if (item.sourcesChanged) {
                sourcesLate.store(true, std::memory_order_release);
            } else {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    RtMidiInput& owner;
    const int wake;
    EventRing<Item, 4096> ring;
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<bool> sourcesLate{false};  // a mark the ring had no room for
    std::mutex sourcesMutex;               // held alone, for a copy
    QStringList sources;      // as of the last mark
};

namespace {

void NoteError(RtMidiError::Type, const std::string& text, void* data) {
    static_cast<Port*>(data)->failed = true;
    qCDebug(midiLog) << text.c_str();
}

}  // namespace

class RtMidiInput::Watcher {
public:
    Watcher(Hub& hub, Options options)
        : hub_(hub),
          options_(std::move(options)),
          filter_(options_.clientName),
          jackSocket_(JackServerSocket()) {
        thread_ = std::thread([this] { Run(); });
    }

    ~Watcher() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    // One MIDI system's clients: its ports by source name, and what identifies the system
    // (the sequencer's device, or the JACK server's socket) when they were opened.
    struct System {
        MidiSystem kind;
        RtMidi::Api api;
        std::optional<FileId> device;
        std::optional<FileId> failedDevice;  // tried again once it changes, or at retryAt
        std::chrono::steady_clock::time_point retryAt;
        std::unique_ptr<Port> lister;
        std::map<std::string, std::unique_ptr<Port>> ports;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            lock.unlock();
            try {
                Scan();
            } catch (const std::exception& e) {
                // Nothing the library throws may end the watcher; the next scan starts afresh.
                qCDebug(midiLog) << "scan failed:" << e.what();
                Drop(alsa_);
                Drop(jack_);
            }
            lock.lock();
            wake_.wait_for(lock, options_.scanInterval, [this] { return quit_; });
        }
        lock.unlock();
        Drop(alsa_);
        Drop(jack_);
    }

    bool Quitting() {
        std::lock_guard lock(mutex_);
        return quit_;
    }

    void Scan() {
        Refresh(alsa_, options_.sequencerDevice.empty() ? std::nullopt
                                                         : Identify(options_.sequencerDevice));
        // Clients of a JACK server that died must be closed before any new client opens in
        // this process: the JACK library then frees them, and closing one afterwards crashes.
        Refresh(jack_, Listening(jackSocket_) ? Identify(jackSocket_) : std::nullopt);
        Publish();
    }

    void Refresh(System& system, const std::optional<FileId>& device) {
        if (device != system.device) {
            // Gone, or started anew: the old clients belong to a server that is no more.
            Drop(system);
            system.device = device;
        }
        if (!device) return;
        const auto now = std::chrono::steady_clock::now();
        if (device == system.failedDevice && now < system.retryAt) return;
        if (!system.lister) system.lister = MakePort(system.api);
        const std::optional<std::vector<std::string>> listed =
            system.lister ? List(*system.lister) : std::nullopt;
        if (!listed) {
            system.failedDevice = device;
            system.retryAt = now + RetryFailed;
            Drop(system);
            return;
        }
        std::vector<std::string> sources;
        for (const auto& name : *listed)
            if (filter_.Accepts(system.kind, name, alsa_.lister != nullptr))
                sources.push_back(name);
        for (auto entry = system.ports.begin(); entry != system.ports.end();) {
            if (std::find(sources.begin(), sources.end(), entry->first) == sources.end()) {
                Close(std::move(entry->second));
                entry = system.ports.erase(entry);
            } else {
                ++entry;
            }
        }
        for (const auto& name : sources) {
            if (Quitting()) return;
            if (system.ports.count(name) != 0) continue;
            if (auto port = Open(system.api, name)) system.ports.emplace(name, std::move(port));
        }
    }

    void Drop(System& system) {
        for (auto& entry : system.ports) Close(std::move(entry.second));
        system.ports.clear();
        system.lister.reset();
    }

    // Closes the port, which ends its callbacks, then lets go what its source still held.
    void Close(std::unique_ptr<Port> port) {
        port->in.reset();
        for (std::size_t word = 0; word < port->keys.size(); ++word) {
            const std::uint64_t held = port->keys[word].load(std::memory_order_relaxed);
            for (std::size_t bit = 0; bit < 64; ++bit) {
                if ((held >> bit & 1u) == 0) continue;
                const std::size_t slot = word * 64 + bit;
                hub_.Deliver({static_cast<std::uint8_t>(slot % 128), 0, false,
                              static_cast<std::uint8_t>(slot / 128), false, port->source});
            }
        }
        const std::uint16_t pedals = port->pedals.load(std::memory_order_relaxed);
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            if ((pedals >> channel & 1u) != 0)
                hub_.Deliver({SustainController, 0, false, channel, true, port->source});
        }
    }

    std::unique_ptr<Port> MakePort(RtMidi::Api api) const {
        auto port = std::make_unique<Port>();
        try {
            port->in = std::make_unique<RtMidiIn>(api, options_.clientName);
        } catch (const RtMidiError& e) {
            qCDebug(midiLog) << e.what();
            return nullptr;
        }
        port->in->setErrorCallback(&NoteError, port.get());
        return port;
    }

    // Every port the client sees, or nothing when it cannot reach its system.
    static std::optional<std::vector<std::string>> List(Port& port) {
        port.failed = false;
        const unsigned count = port.in->getPortCount();
        if (port.failed) return std::nullopt;
        std::vector<std::string> names;
        for (unsigned i = 0; i < count; ++i) {
            std::string name = port.in->getPortName(i);
            if (!name.empty()) names.push_back(std::move(name));
        }
        return names;
    }

    // A port of our own connected to the source `name`. The library opens a source by its
    // place in a list it reads again, so the place is looked up on the new client and checked
    // once more after opening: a list that changed in between leaves the source for the next
    // scan.
    std::unique_ptr<Port> Open(RtMidi::Api api, const std::string& name) {
        auto port = MakePort(api);
        if (!port) return nullptr;
        const auto names = List(*port);
        if (!names) return nullptr;
        const auto at = std::find(names->begin(), names->end(), name);
        if (at == names->end()) return nullptr;
        const auto index = static_cast<unsigned>(at - names->begin());
        port->in->ignoreTypes(true, true, true);
        port->hub = &hub_;
        if (++lastSource_ == 0) ++lastSource_;
        port->source = lastSource_;
        port->in->setCallback(&OnMessage, port.get());
        port->in->openPort(index, "in");
        if (port->failed || port->in->getPortName(index) != name) {
            qCDebug(midiLog) << "could not connect" << name.c_str();
            return nullptr;
        }
        qCDebug(midiLog) << "connected" << name.c_str();
        return port;
    }

    // On the library's thread (JACK's real-time one): parse, keep what is held, and hand the
    // event on. No lock, no allocation.
    static void OnMessage(double, std::vector<unsigned char>* message, void* data) {
        if (message == nullptr) return;
        std::optional<NoteEvent> event = ParseNoteEvent(*message);
        if (!event) return;
        auto* port = static_cast<Port*>(data);
        event->source = port->source;
        port->Note(*event);
        port->hub->Deliver(*event);
    }

    void Publish() {
        QStringList sources;
        for (const System* system : {&alsa_, &jack_})
            for (const auto& entry : system->ports) sources << QString::fromStdString(entry.first);
        if (sources == published_) return;
        published_ = sources;
        {
            const std::lock_guard lock(hub_.sourcesMutex);
            hub_.sources = sources;
        }
        hub_.Post({{}, true});
    }

    Hub& hub_;
    const Options options_;
    const MidiSourceFilter filter_;
    const std::string jackSocket_;  // from the environment, read once on the owner thread
    System alsa_{MidiSystem::AlsaSequencer, RtMidi::LINUX_ALSA, {}, {}, {}, {}, {}};
    System jack_{MidiSystem::Jack, RtMidi::UNIX_JACK, {}, {}, {}, {}, {}};
    QStringList published_;
    std::uint16_t lastSource_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;  // last: it starts once everything above is ready
};

RtMidiInput::RtMidiInput(QObject* parent) : RtMidiInput(Options{}, parent) {}

RtMidiInput::RtMidiInput(Options options, QObject* parent)
    : MidiInput(parent), hub_(std::make_unique<Hub>(*this)) {
    if (hub_->wake >= 0) {
        wakeNotifier_ = new QSocketNotifier(hub_->wake, QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] { TakeDelivered(); });
    }
    watcher_ = std::make_unique<Watcher>(*hub_, std::move(options));
}

RtMidiInput::~RtMidiInput() {
    // Joins the watcher, which closes every port: no callback runs after this line.
    watcher_.reset();
}

void RtMidiInput::TakeDelivered() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(hub_->wake, &count, sizeof count);
    const auto takeSources = [this] {
        {
            const std::lock_guard lock(hub_->sourcesMutex);
            sources_ = hub_->sources;
        }
        emit SourcesChanged();
    };
    Hub::Item item;
    while (hub_->ring.Pop(item)) {
        if (item.sourcesChanged) {
            takeSources();
        } else {
            emit NoteReceived(item.event);
        }
    }
    if (hub_->sourcesLate.exchange(false, std::memory_order_acquire)) takeSources();
    if (const auto dropped = hub_->dropped.exchange(0, std::memory_order_relaxed))
        qCDebug(midiLog) << dropped << "events dropped: the window's thread did not take them";
}

}  // namespace triadora
