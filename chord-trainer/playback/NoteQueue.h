// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace triadora {

// What the window's thread asks of the synth, for the audio thread to carry out.
struct SynthEvent {
    enum class Kind : std::uint8_t { NoteOn, NoteOff, Silence };
    Kind What = Kind::NoteOn;
    std::uint8_t Key = 0;
    std::uint8_t Velocity = 0;
};

// Hands synth events from one producer (the window's thread) to one consumer (the audio
// thread) without a lock: neither side ever waits for the other. Events written are seen
// only once published, all at once, so a chord's notes reach the synth in one step.
class NoteQueue {
public:
    static constexpr std::size_t Capacity = 1024;

    // Producer: room for `count` more events, counting those written and not yet published.
    bool HasRoom(std::size_t count) const {
        return Capacity - (written_ - read_.load(std::memory_order_acquire)) >= count;
    }
    // Producer: one event, seen by the consumer at the next Publish; false, writing nothing,
    // when the queue is full (a slot the consumer has not read yet is never written over).
    bool Write(const SynthEvent& event) {
        if (!HasRoom(1)) return false;
        slots_[written_++ % Capacity] = event;
        return true;
    }
    void Publish() { published_.store(written_, std::memory_order_release); }
    std::size_t Unpublished() const { return written_ - published_.load(std::memory_order_relaxed); }

    // Neither side running (a stream closed, before the next opens): everything written is
    // forgotten, so nothing from before sounds in the next stream.
    void Clear() {
        const std::size_t end = written_;
        published_.store(end, std::memory_order_relaxed);
        read_.store(end, std::memory_order_relaxed);
    }

    // Consumer: every published event, in order.
    template <typename Apply>
    void Drain(Apply apply) {
        const std::size_t end = published_.load(std::memory_order_acquire);
        std::size_t at = read_.load(std::memory_order_relaxed);
        for (; at != end; ++at) {
            apply(slots_[at % Capacity]);
        }
        read_.store(at, std::memory_order_release);
    }

private:
    std::array<SynthEvent, Capacity> slots_{};
    std::size_t written_ = 0;                // producer only
    std::atomic<std::size_t> published_{0};  // written by the producer
    std::atomic<std::size_t> read_{0};       // written by the consumer
};

}  // namespace triadora
