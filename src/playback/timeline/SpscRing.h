// A fixed ring of trivially copyable items from one producing thread to one
// consuming thread, without locks or allocation (a real-time thread may be
// either end). The release store of an index publishes the items it
// covers; the other end's acquire load takes them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace brimolet {

template <typename T, std::size_t Capacity>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // The producer's. False, with nothing written, when the ring is full.
    bool Push(const T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        items_[tail % Capacity] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool Full() const {
        return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) == Capacity;
    }

    // The consumer's. False when the ring is empty.
    bool Pop(T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool Empty() const { return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire); }

    // Only while neither end runs.
    void Clear() { head_.store(tail_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

private:
    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace brimolet
