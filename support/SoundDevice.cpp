// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDevice.h"

#include <cstdlib>
#include <cstring>

#include "PulseStream.h"
#include "SdlStream.h"

namespace suite {

namespace {

// Unless told otherwise, the server asks for more once a fifth of the queue has played, at most
// this much: the default queue never holds less than 160 ms.
constexpr std::chrono::milliseconds kPulseRequest{40};
// A queue this short is an instrument played live (a MIDI keyboard through Triadora's synth):
// on PipeWire it asks the graph for 5.3 ms cycles, which every program on the graph then runs
// at while it plays, so that a key is heard within one.
constexpr std::chrono::milliseconds kLiveQueue{50};

PulseStream::QueueShape PulseShape(std::chrono::milliseconds queue,
                                   std::optional<std::chrono::milliseconds> request = {}) {
    return {queue, request ? std::min(*request, queue) : std::min(kPulseRequest, queue / 5),
            queue <= kLiveQueue ? 256 : 512};
}

// SDL_AUDIODRIVER names the driver the user (or a test) chose; our own stream speaks only to a
// PulseAudio-protocol server.
bool ServerWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strncmp(driver, "pulse", 5) == 0;
}

}  // namespace

SoundDevice::SoundDevice(Client& client, Options options)
    : sdl_(std::make_unique<SdlStream>(
          client, status_, heard_,
          SdlStream::Settings{options.appName, options.rate, options.channels, options.frames,
                              options.followDevice})) {
    if (!ServerWanted()) return;
    auto connection = PulseConnection::Shared();
    if (!connection) return;
    const PulseStream::Settings settings{options.appName, options.rate, options.channels,
                                         options.followDevice,
                                         PulseShape(options.queue, options.request),
                                         options.serverRetry};
    // Nobody at the server's socket: SDL takes over what is wanted (its default is ALSA).
    server_ = std::make_unique<PulseStream>(std::move(connection), client, status_, heard_, settings,
                                            [sdl = sdl_.get()](const SoundWish& wish) { sdl->Follow(wish); });
}

SoundDevice::~SoundDevice() = default;

void SoundDevice::Prepare() {
    if (server_) server_->Prepare();
}

bool SoundDevice::Hold() {
    const bool open = status_.Opened().has_value();
    if (!open) status_.Attempting();
    wish_ = SoundWish{true, {}, std::nullopt};
    // A server may have come since SDL took over: tried again once SDL is done.
    if (server_ && server_->HandedOver() && !sdl_->InUse()) server_->Reclaim();
    Follow();
    return open;
}

void SoundDevice::Release(std::chrono::milliseconds after) {
    wish_ = SoundWish{false, SoundClock::now() + after, std::nullopt};
    Follow();
}

void SoundDevice::ReleaseWhenQuiet(std::chrono::milliseconds quietFor) {
    wish_ = SoundWish{false, {}, quietFor};
    Follow();
}

void SoundDevice::Follow() {
    if (!server_ || !server_->Follow(wish_)) sdl_->Follow(wish_);
}

void SoundDevice::DropQueued() {
    if (server_) server_->DropQueued();
}

void SoundDevice::SetQueue(std::chrono::milliseconds queue) {
    if (server_) server_->SetQueue(PulseShape(queue));
}

std::chrono::milliseconds SoundDevice::QueueLength() const {
    if (!server_) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(server_->QueueLength());
}

bool SoundDevice::WaitOpen(std::chrono::milliseconds limit) const { return status_.WaitOpen(limit); }

bool SoundDevice::WaitClosed(std::chrono::milliseconds limit) const {
    return status_.WaitClosed(limit);
}

std::optional<SoundDevice::Format> SoundDevice::Opened() const { return status_.Opened(); }

std::string SoundDevice::Error() const { return status_.Error(); }

std::uint64_t SoundDevice::Opens() const { return status_.Opens(); }

std::optional<SoundDevice::Heard> SoundDevice::HeardNow() const {
    if (!status_.Opened()) return std::nullopt;
    return heard_.At(SoundClock::now());
}

}  // namespace suite
