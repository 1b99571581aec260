// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EventRing.h"

namespace triadora {
namespace {

// Checks a bounded queue shared by threads: several writers push while the test's own thread pops,
// and then one thread fills a small ring to its limit. An item carries its writer and its place in
// that writer's sequence, which is enough for the reader to notice a loss, a repeat or a swap.
// Push and Pop answer false when the ring is full or empty, so both sides retry and yield.
struct Item {
    int writer = 0;
    int number = 0;
};

// Writers on threads of their own, one reader: every item arrives once, each writer's in the
// order written, however often the ring runs full.
TEST(EventRing, EveryItemOnceAndInOrderFromManyWriters) {
    constexpr int Writers = 4;
    constexpr int Items = 50000;
    EventRing<Item, 64> ring;
    std::atomic<int> refused{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w) {
        writers.emplace_back([&, w] {
            for (int n = 0; n < Items; ++n) {
                while (!ring.Push({w, n})) {
                    // Relaxed is enough: the count orders nothing and is read only after the
                    // joins.
                    refused.fetch_add(1, std::memory_order_relaxed);
                    std::this_thread::yield();
                }
            }
        });
    }
    // The number expected next from each writer; the order between writers is left open. Once
    // writer 2 has delivered 0 and 1, next[2] is 2, and a repeated 1 or an early 3 fails.
    std::vector<int> next(Writers, 0);
    int read = 0;
    Item item;
    while (read < Writers * Items) {
        if (!ring.Pop(item)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(item.writer, 0);
        ASSERT_LT(item.writer, Writers);
        ASSERT_EQ(item.number, next[static_cast<std::size_t>(item.writer)])
            << "writer " << item.writer;
        ++next[static_cast<std::size_t>(item.writer)];
        ++read;
    }
    for (std::thread& t : writers) t.join();
    EXPECT_FALSE(ring.Pop(item)) << "more than was written";
    std::printf("the ring was full %d times\n", refused.load());
}

TEST(EventRing, AFullRingRefusesAndTakesAgainOnceRead) {
    EventRing<Item, 4> ring;
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(ring.Push({0, n}));
    EXPECT_FALSE(ring.Push({0, 4}));
    Item item;
    ASSERT_TRUE(ring.Pop(item));
    EXPECT_EQ(item.number, 0);
    EXPECT_TRUE(ring.Push({0, 4}));
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(ring.Pop(item));
        EXPECT_EQ(item.number, n);
    }
    EXPECT_FALSE(ring.Pop(item));
}

}  // namespace
}  // namespace triadora
