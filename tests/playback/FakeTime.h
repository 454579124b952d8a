// The playback tests' time: a clock that moves only when a test moves it,
// and a timer for the Player that keeps what it was armed with and never
// expires by itself (the test calls the expiry).
#pragma once

#include <cstdint>
#include <vector>

#include "playback/timeline/Player.h"
#include "playback/timeline/Scheduler.h"

namespace brimolet::fixture {

struct FakeClock final : MonotonicClock {
    explicit FakeClock(double startMs = 1000.0) : now(startMs) {}
    double now;
    double NowMs() const override { return now; }
};

struct FakeTimer final : PlaybackTimer {
    std::vector<std::uint32_t> intervals;  // every arming, in order
    int lastId = 0;
    bool armed = false;
    void Arm(int timerId, std::uint32_t intervalMs) override {
        lastId = timerId;
        intervals.push_back(intervalMs);
        armed = true;
    }
    void Cancel() override { armed = false; }
};

}  // namespace brimolet::fixture
