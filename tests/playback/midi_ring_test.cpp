// The single-producer ring between the sending thread and the JACK cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "playback/timeline/SpscRing.h"

namespace brimolet {
namespace {

// Filled to the brim, a ring refuses the next item and keeps every one it
// took, in order and once, however often its indices have wrapped.
TEST(SpscRing, HoldsExactlyItsCapacityAndGivesEachItemOnceInOrder) {
    SpscRing<int, 4> ring;
    int next = 0, expected = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.Push(next++));
        EXPECT_TRUE(ring.Full());
        EXPECT_FALSE(ring.Push(-1)) << "a fifth item in a ring of four";
        // Partly emptied and refilled, so the next round starts elsewhere.
        int item = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ring.Pop(item));
            EXPECT_EQ(item, expected++);
        }
        ASSERT_TRUE(ring.Push(next++));
        while (ring.Pop(item)) EXPECT_EQ(item, expected++);
        EXPECT_TRUE(ring.Empty());
        EXPECT_EQ(expected, next) << "an item lost or given twice";
    }
}

// Two threads at full speed: the consumer sees the producer's sequence
// whole, never a gap or a repeat.
TEST(SpscRing, AProducerAndAConsumerOnTwoThreadsPassEveryItemOnce) {
    SpscRing<std::uint64_t, 8> ring;
    constexpr std::uint64_t Count = 200000;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < Count;)
            if (ring.Push(i)) ++i;
    });
    std::vector<std::uint64_t> wrong;
    std::uint64_t expected = 0;
    while (expected < Count) {
        std::uint64_t item = 0;
        if (!ring.Pop(item)) continue;
        if (item != expected && wrong.size() < 10) wrong.push_back(item);
        expected = item + 1;
    }
    producer.join();
    EXPECT_TRUE(wrong.empty()) << "first out of sequence: " << wrong.front();
    EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace brimolet
