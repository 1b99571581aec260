// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace triadora {

// A bounded queue that any number of threads write and one thread reads, without a lock or
// an allocation: a writer never waits (a full ring refuses the item), so it may be called from
// a real-time thread. Each slot carries a turn number telling whose it is (a writer's, or the
// reader's), after D. Vyukov's bounded queue.
template <typename Item, std::size_t Size>
class EventRing {
    static_assert((Size & (Size - 1)) == 0, "a power of two");

  public:
    EventRing() {
        for (std::size_t i = 0; i < Size; ++i) slots_[i].turn.store(i, std::memory_order_relaxed);
    }

    // Any thread. False when the ring is full.
    bool Push(const Item& item) {
        std::size_t at = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[at & (Size - 1)];
            const std::size_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == at) {
                if (tail_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    slot.item = item;
                    slot.turn.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (turn < at) {
                return false;  // the reader has not freed it yet
            } else {
                at = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The reader's thread only. False when nothing is there.
    bool Pop(Item& item) {
        Slot& slot = slots_[head_ & (Size - 1)];
        if (slot.turn.load(std::memory_order_acquire) != head_ + 1) return false;
        item = slot.item;
        slot.turn.store(head_ + Size, std::memory_order_release);
        ++head_;
        return true;
    }

  private:
    struct Slot {
        std::atomic<std::size_t> turn{0};
        Item item{};
    };
    std::array<Slot, Size> slots_;
    std::atomic<std::size_t> tail_{0};
    std::size_t head_ = 0;  // the reader's
};

}  // namespace triadora
