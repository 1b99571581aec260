// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off of synth events from the window's thread to the audio thread.
#include <gtest/gtest.h>

#include <thread>

#include "NoteQueue.h"

namespace {

using triadora::NoteQueue;
using triadora::SynthEvent;

// Event `n`, told apart from its neighbours by its key and velocity.
SynthEvent Numbered(std::size_t n) {
    return {SynthEvent::Kind::NoteOn, static_cast<std::uint8_t>(n & 0xFF),
            static_cast<std::uint8_t>((n >> 8) & 0xFF)};
}
std::size_t Number(const SynthEvent& event) {
    return static_cast<std::size_t>(event.Key) | (static_cast<std::size_t>(event.Velocity) << 8);
}

TEST(NoteQueue, FullQueueRefusesAWriteAndKeepsWhatIsUnread) {
    NoteQueue queue;
    for (std::size_t n = 0; n < NoteQueue::Capacity; ++n) ASSERT_TRUE(queue.Write(Numbered(n)));
    EXPECT_FALSE(queue.HasRoom(1));
    EXPECT_FALSE(queue.Write(Numbered(NoteQueue::Capacity)));
    queue.Publish();
    std::size_t next = 0;
    queue.Drain([&](const SynthEvent& event) { EXPECT_EQ(Number(event), next++); });
    EXPECT_EQ(next, NoteQueue::Capacity);
    EXPECT_TRUE(queue.Write(Numbered(0)));
}

TEST(NoteQueue, ClearForgetsEventsPublishedOrNot) {
    NoteQueue queue;
    queue.Write(Numbered(1));
    queue.Publish();
    queue.Write(Numbered(2));
    queue.Clear();
    EXPECT_EQ(queue.Unpublished(), 0U);
    queue.Write(Numbered(3));
    queue.Publish();
    std::vector<std::size_t> seen;
    queue.Drain([&](const SynthEvent& event) { seen.push_back(Number(event)); });
    EXPECT_EQ(seen, std::vector<std::size_t>{3});
}

// Two threads as the window's and the audio thread: every event arrives once, in order, also
// while the queue runs full. Run under ThreadSanitizer, a publication that does not release
// what was written, or a read that does not free its slots, is reported.
TEST(NoteQueue, TwoThreadsHandEveryEventOverOnceInOrder) {
    constexpr std::size_t kEvents = 200'000;
    NoteQueue queue;
    std::size_t received = 0;
    bool inOrder = true;
    std::thread audio([&] {
        while (received < kEvents) {
            queue.Drain([&](const SynthEvent& event) {
                inOrder = inOrder && Number(event) == (received & 0xFFFF);
                ++received;
            });
            std::this_thread::yield();
        }
    });
    for (std::size_t n = 0; n < kEvents; ++n) {
        while (!queue.Write(Numbered(n & 0xFFFF))) {
            queue.Publish();
            std::this_thread::yield();
        }
        if (n % 7 == 6) queue.Publish();  // chords of seven notes
    }
    queue.Publish();
    audio.join();
    EXPECT_EQ(received, kEvents);
    EXPECT_TRUE(inOrder);
}

}  // namespace
