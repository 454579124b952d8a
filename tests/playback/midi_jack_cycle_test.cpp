// The JACK process cycle without a server: made-up cycle times, a port
// buffer that keeps what it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "playback/devices/jack/JackCycle.h"

namespace brimolet {
namespace {

struct Written {
    std::uint32_t offset, bytes;
    friend bool operator==(const Written&, const Written&) = default;
};

// Holds at most `room` messages a cycle, as a full JACK buffer would.
struct FakePort final : MidiPortBuffer {
    std::vector<Written> written;
    std::size_t room = 1000;
    bool Write(std::uint32_t offset, std::uint32_t bytes, std::uint8_t) override {
        if (room == 0) return false;
        --room;
        written.push_back({offset, bytes});
        return true;
    }
};

struct Handed {
    std::deque<JackEvent> events;
    bool Pop(JackEvent& event) {
        if (events.empty()) return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    void Message(std::uint32_t bytes, std::int64_t dueUs) { events.push_back({dueUs, bytes, 3, JackEvent::Message}); }
    void Silence() { events.push_back({0, 0, 0, JackEvent::Silence}); }
};

// 256 frames from 1 s on JACK's clock, 5 ms long: 19.53 us a frame.
constexpr JackCycleTimes Cycle(int n) { return {1'000'000 + 5'000 * n, 1'000'000 + 5'000 * (n + 1), 256}; }

constexpr std::uint32_t On(int key) { return static_cast<std::uint32_t>(0x400090 | key << 8); }

TEST(JackCycle, EachMessageGoesInItsCycleAtTheFrameOfItsMoment) {
    JackCycle cycle;
    Handed handed;
    handed.Message(On(60), 900'000);            // long late: at the first frame
    handed.Message(On(61), 1'000'000 + 1'000);  // 51.2 frames in
    handed.Message(On(62), 1'000'000 + 990);    // earlier than the one before: offsets never go back
    handed.Message(On(63), 1'000'000 + 4'990);  // the last frame
    handed.Message(On(64), 1'000'000 + 5'000);  // the next cycle's first frame
    handed.Message(On(65), 1'000'000 + 7'500);  // its 128th
    FakePort first, second;
    EXPECT_FALSE(cycle.Run(handed, Cycle(0), first, true));
    EXPECT_EQ(first.written, (std::vector<Written>{{0, On(60)}, {51, On(61)}, {51, On(62)}, {255, On(63)}}));
    EXPECT_EQ(cycle.Waiting(), 2u);
    cycle.Run(handed, Cycle(1), second, true);
    EXPECT_EQ(second.written, (std::vector<Written>{{0, On(64)}, {128, On(65)}}));
}

TEST(JackCycle, AFullBufferLeavesTheRestForTheNextCycleInOrder) {
    JackCycle cycle;
    Handed handed;
    for (int i = 0; i < 5; ++i) handed.Message(On(60 + i), 1'000'000 + 100 * i);
    FakePort first;
    first.room = 3;
    cycle.Run(handed, Cycle(0), first, true);
    EXPECT_EQ(first.written.size(), 3u);
    FakePort second;
    cycle.Run(handed, Cycle(1), second, true);
    EXPECT_EQ(second.written, (std::vector<Written>{{0, On(63)}, {0, On(64)}})) << "late now: at the first frame";
}

// A silence: what is due goes out, what waits is dropped, then a note-off
// for each note that went out and the two resets on every channel, step by
// step across cycles when the buffer is full; what comes after it plays on.
TEST(JackCycle, ASilenceDropsWhatWaitsAndEndsWhatWentOutStepByStep) {
    JackCycle cycle;
    Handed handed;
    handed.Message(On(60), 1'000'000);
    handed.Message(On(61) | 1, 1'000'000 + 2'000);  // channel 1
    handed.Message(On(62), 1'000'000 + 9'000);      // next cycle's: dropped
    handed.Silence();
    handed.Message(On(67), 1'000'000 + 12'000);  // after the silence
    FakePort first;
    first.room = 10;
    EXPECT_FALSE(cycle.Run(handed, Cycle(0), first, true)) << "not finished in a full buffer";
    EXPECT_TRUE(cycle.Silencing());
    EXPECT_EQ(cycle.Waiting(), 0u);
    FakePort second;
    EXPECT_TRUE(cycle.Run(handed, Cycle(1), second, true));
    std::vector<std::uint32_t> silence;
    for (std::size_t i = 2; i < first.written.size(); ++i) silence.push_back(first.written[i].bytes);
    for (const Written& w : second.written) silence.push_back(w.bytes);
    std::vector<std::uint32_t> expected = {0x3C80, 0x3D81};
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        expected.push_back(0x78B0u + channel);
        expected.push_back(0x7BB0u + channel);
    }
    EXPECT_EQ(silence, expected);
    EXPECT_EQ(first.written[1], (Written{102, On(61) | 1}));
    FakePort third;
    cycle.Run(handed, Cycle(2), third, true);
    EXPECT_EQ(third.written, (std::vector<Written>{{102, On(67)}}));

    // Only what went out is turned off again: the next silence resets the
    // channels and ends G alone.
    handed.Silence();
    FakePort fourth;
    EXPECT_TRUE(cycle.Run(handed, Cycle(3), fourth, true));
    ASSERT_EQ(fourth.written.size(), 1u + 32);
    EXPECT_EQ(fourth.written[0].bytes, 0x4380u);
}

TEST(JackCycle, OnAPortConnectedToNothingASilenceIsDoneAtOnce) {
    JackCycle cycle;
    Handed handed;
    handed.Message(On(60), 1'000'000 + 9'000);
    handed.Silence();
    FakePort port;
    EXPECT_TRUE(cycle.Run(handed, Cycle(0), port, false));
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(cycle.Waiting(), 0u);
    EXPECT_FALSE(cycle.Silencing());
}

}  // namespace
}  // namespace brimolet
