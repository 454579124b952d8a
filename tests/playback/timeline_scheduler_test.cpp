// The playback timeline's cursor, driven as a timer's owner drives it, on a
// fake clock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "playback/timeline/Scheduler.h"
#include "FakeTime.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

using fixture::Append;

using fixture::FakeClock;

using EventRef = std::pair<int, int>;  // track, index

// The next batch as its owner would arm a timer for it.
struct Armed {
    double time;             // LastFireTime
    std::uint32_t interval;  // from the moment it became next until DueMs
    std::vector<EventRef> events;
    double firedAt = 0.0;  // clock when the timer expired
};

class TimelineTest : public ::testing::Test {
protected:
    std::unique_ptr<TrackStore> store = fixture::EmptyStore();
    FakeClock clock{5000.0};
    std::array<bool, TrackCount> checked{true, true, true, true, true, true, true, true, true};
    int restarts = 0;
    Scheduler scheduler{*store, [this](int t) { return checked[t]; }, [this] { ++restarts; }};

    // Starts a pass from the top now.
    bool Begin() { return scheduler.Begin(0.0, clock.NowMs()); }
    std::uint32_t Interval() const { return IntervalUntil(scheduler.DueMs(), clock.NowMs()); }

    Armed Snapshot() const {
        Armed a{scheduler.LastFireTime, Interval(), {}};
        for (const NoteEvent* e : scheduler.DueList) {
            a.events.emplace_back(e->Track, e->Index);
        }
        return a;
    }

    // Starts playback and lets `expiries` batches fire. The timer expires
    // lateMs after its interval; handling a batch takes handlingMs.
    std::vector<Armed> Play(int expiries, double lateMs = 0.0, double handlingMs = 0.0) {
        std::vector<Armed> armed;
        scheduler.Rewind();
        if (!Begin()) {
            return armed;
        }
        armed.push_back(Snapshot());
        for (int i = 0; i < expiries; ++i) {
            clock.now += armed.back().interval + lateMs;
            armed.back().firedAt = clock.now;
            clock.now += handlingMs;
            if (!scheduler.Advance()) {
                break;
            }
            armed.push_back(Snapshot());
        }
        return armed;
    }
};

TEST_F(TimelineTest, BatchesJoinExactlyEqualTimesInTrackOrder) {
    // Track 2 before track 0 in the store's walk order must still come after.
    Append(*store, 2, 100.0, {.key = 64});
    Append(*store, 0, 100.0, {.key = 60});
    Append(*store, 0, 50.0, {.key = 62});
    Append(*store, 2, 50.5, {.key = 65});

    const std::vector<Armed> armed = Play(3);
    ASSERT_EQ(armed.size(), 4u);

    EXPECT_EQ(armed[0].time, 0.0);
    EXPECT_EQ(armed[0].interval, 0u);
    EXPECT_EQ(armed[0].events, (std::vector<EventRef>{{0, 0}, {2, 0}}));
    // At a note boundary the note-off precedes the next note-on.
    EXPECT_EQ(armed[1].time, 100.0);
    EXPECT_EQ(armed[1].interval, 100u);
    EXPECT_EQ(armed[1].events, (std::vector<EventRef>{{0, 1}, {0, 2}, {2, 1}, {2, 2}}));
    EXPECT_EQ(armed[2].time, 150.0);
    EXPECT_EQ(armed[2].events, (std::vector<EventRef>{{0, 3}}));
    // Half a millisecond later is another batch, armed at once.
    EXPECT_EQ(armed[3].time, 150.5);
    EXPECT_EQ(armed[3].interval, 0u);
    EXPECT_EQ(armed[3].events, (std::vector<EventRef>{{2, 3}}));
}

TEST_F(TimelineTest, TimesApartByLessThanAMillisecondFormSeparateBatches) {
    struct Case {
        double gap;
        std::uint32_t interval;
    };
    for (const Case c : {Case{0.5, 0}, Case{0.25, 0}, Case{1e-9, 0}, Case{0.75, 1}, Case{1.5, 2}, Case{2.5, 2}}) {
        SCOPED_TRACE(c.gap);
        store->Tracks[0].Reset();
        store->Tracks[1].Reset();
        Append(*store, 0, 300.0);
        Append(*store, 1, 300.0 + c.gap);
        const std::vector<Armed> armed = Play(2);
        ASSERT_GE(armed.size(), 3u);
        EXPECT_EQ(armed[1].events, (std::vector<EventRef>{{0, 1}}));
        EXPECT_EQ(armed[2].events, (std::vector<EventRef>{{1, 1}}));
        EXPECT_EQ(armed[2].interval, c.interval);
    }
}

TEST_F(TimelineTest, UncheckedTrackIsWalkedButNotListed) {
    Append(*store, 0, 100.0);
    Append(*store, 1, 60.0);
    Append(*store, 1, 40.0);
    checked[1] = false;

    ASSERT_TRUE(Begin());
    EXPECT_EQ(Snapshot().events, (std::vector<EventRef>{{0, 0}}));
    EXPECT_EQ(scheduler.PlayPos(1), 1) << "the unchecked track's record at 0 is consumed";
    // The batch at 60 holds only unchecked records: next, but empty.
    ASSERT_TRUE(scheduler.Advance());
    EXPECT_TRUE(scheduler.HasNext());
    EXPECT_EQ(scheduler.LastFireTime, 60.0);
    EXPECT_EQ(Interval(), 60u);
    EXPECT_TRUE(scheduler.DueList.empty());
    EXPECT_EQ(scheduler.PlayPos(1), 3);
    EXPECT_EQ(scheduler.PlayPos(0), 1);
}

TEST_F(TimelineTest, SwitchStateIsReadWhenTheBatchIsFormed) {
    Append(*store, 0, 100.0);
    Append(*store, 0, 100.0);
    ASSERT_TRUE(Begin());
    EXPECT_EQ(scheduler.DueList.size(), 1u);
    checked[0] = false;
    ASSERT_TRUE(scheduler.Advance());
    EXPECT_TRUE(scheduler.DueList.empty());
}

TEST_F(TimelineTest, SongStartsAgainOnlyWhenEveryTrackIsExhausted) {
    Append(*store, 0, 100.0);
    Append(*store, 3, 100.0);
    Append(*store, 3, 200.0);  // track 3 runs to 300

    const std::vector<Armed> armed = Play(4);
    ASSERT_EQ(armed.size(), 5u);
    EXPECT_EQ(armed[1].time, 100.0);
    EXPECT_EQ(armed[1].events, (std::vector<EventRef>{{0, 1}, {3, 1}, {3, 2}}));
    EXPECT_EQ(armed[2].time, 300.0);
    // The next pass: both tracks together, armed at its own StartTime (0)
    // after the last batch, with LastFireTime back at 0.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(armed[3].time, 0.0);
    EXPECT_EQ(armed[3].interval, 0u);
    EXPECT_EQ(armed[3].events, (std::vector<EventRef>{{0, 0}, {3, 0}}));
    EXPECT_EQ(armed[4].time, 100.0);
    EXPECT_EQ(armed[4].interval, 100u);
}

TEST_F(TimelineTest, RestartCountsOncePerPassAndArmsTheFirstBatchAtItsOwnTime) {
    store->Tracks[0].TrackTime = 40.0;  // no record at 0 at all
    Append(*store, 0, 60.0);

    const std::vector<Armed> armed = Play(3);
    ASSERT_EQ(armed.size(), 4u);
    EXPECT_EQ(armed[0].interval, 40u);
    EXPECT_EQ(armed[1].time, 100.0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(armed[2].time, 40.0);
    EXPECT_EQ(armed[2].interval, 40u) << "the new pass waits its first StartTime after the last batch";
    EXPECT_EQ(armed[2].firedAt - armed[1].firedAt, 40.0);
}

TEST_F(TimelineTest, RecordsAtOrBeyondNoEventTimeAreNeverPlayed) {
    for (const double late : {NoEventTime, NoEventTime + 1.0, 1e12, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(late);
        store->Tracks[0].Reset();
        store->Tracks[1].Reset();
        restarts = 0;
        Append(*store, 0, 100.0);
        Append(*store, 1, 100.0);
        store->Tracks[1].Events[0].StartTime = late;  // stuck below a record that never comes

        const std::vector<Armed> armed = Play(3);
        ASSERT_EQ(armed.size(), 4u);
        for (const Armed& a : armed) {
            for (const EventRef& e : a.events) {
                EXPECT_EQ(e.first, 0);
            }
        }
        EXPECT_EQ(armed[2].time, 0.0);
        EXPECT_EQ(restarts, 1);
    }
}

TEST_F(TimelineTest, SongWithNothingToPlayHasNothingNextAndDoesNotLoop) {
    struct Case {
        const char* name;
        void (*fill)(TrackStore&);
    };
    const Case cases[] = {
        {"no records", [](TrackStore&) {}},
        {"only records at NoEventTime",
         [](TrackStore& s) {
             Append(s, 4, 10.0);
             s.Tracks[4].Events[0].StartTime = NoEventTime;
             s.Tracks[4].Events[1].StartTime = NoEventTime;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Track& t : store->Tracks) {
            t.Reset();
        }
        c.fill(*store);
        restarts = 0;
        scheduler.Rewind();
        EXPECT_FALSE(Begin());
        EXPECT_FALSE(scheduler.Advance());
        EXPECT_FALSE(scheduler.HasNext());
        EXPECT_TRUE(scheduler.DueList.empty());
        EXPECT_EQ(restarts, 2) << "one restart attempt per call, no more";
    }
}

TEST_F(TimelineTest, RewindDropsTheWaitingBatchAndStartsOver) {
    Append(*store, 0, 100.0);
    Append(*store, 0, 100.0);
    Play(2);
    ASSERT_FALSE(scheduler.DueList.empty());
    scheduler.Rewind();
    EXPECT_FALSE(scheduler.HasNext());
    EXPECT_TRUE(scheduler.DueList.empty());
    EXPECT_EQ(scheduler.LastFireTime, 0.0);
    EXPECT_EQ(scheduler.PlayPos(0), 0);
    clock.now += 12345.25;
    ASSERT_TRUE(Begin());
    EXPECT_EQ(scheduler.PassStartMs(), clock.now);
    EXPECT_EQ(Interval(), 0u);
    EXPECT_EQ(scheduler.DueList.size(), 1u);
}

// A pass begun at a song time puts that time at the given moment; past the
// last batch it begins from the top at that moment.
TEST_F(TimelineTest, BeginFromASongTimeSkipsWhatStartsBeforeIt) {
    Append(*store, 0, 100.0);  // 0..100
    Append(*store, 0, 100.0);  // 100..200
    Append(*store, 1, 250.0);  // 0..250
    struct Case {
        double fromMs;
        double time, dueMs;
        std::vector<EventRef> events;
        int restarts;
    };
    const Case cases[] = {
        {0.0, 0.0, 7000.0, {{0, 0}, {1, 0}}, 0},
        {-5.0, 0.0, 7000.0, {{0, 0}, {1, 0}}, 0},
        {std::nan(""), 0.0, 7000.0, {{0, 0}, {1, 0}}, 0},
        {100.0, 100.0, 7000.0, {{0, 1}, {0, 2}}, 0},
        {150.0, 200.0, 7050.0, {{0, 3}}, 0},
        {250.0, 250.0, 7000.0, {{1, 1}}, 0},
        {300.0, 0.0, 7000.0, {{0, 0}, {1, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromMs);
        restarts = 0;
        ASSERT_TRUE(scheduler.Begin(c.fromMs, 7000.0));
        EXPECT_EQ(scheduler.LastFireTime, c.time);
        EXPECT_EQ(scheduler.DueMs(), c.dueMs);
        EXPECT_EQ(Snapshot().events, c.events);
        EXPECT_EQ(restarts, c.restarts);
    }
    // Later passes start at the top.
    restarts = 0;
    ASSERT_TRUE(scheduler.Begin(250.0, 7000.0));
    ASSERT_TRUE(scheduler.Advance());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(Snapshot().events, (std::vector<EventRef>{{0, 0}, {1, 0}}));
    EXPECT_EQ(scheduler.DueMs(), 7000.0);
}

TEST(IntervalUntil, RoundsHalfToEvenAndNeverGoesBelowZero) {
    struct Case {
        double due, now;
        std::uint32_t interval;
    };
    const Case cases[] = {
        {1067.5, 1000.0, 68},   {1066.5, 1000.0, 66},
        {1000.5, 1000.0, 0},    {1001.5, 1000.0, 2},
        {1000.49, 1000.0, 0},   {1000.0, 1000.0, 0},
        {999.0, 1000.0, 0},     {-1e300, 0.0, 0},
        {std::nan(""), 0.0, 0}, {1e30, 0.0, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntervalUntil(c.due, c.now), c.interval) << c.due << " - " << c.now;
    }
}

// Sixteenths 67.5 ms apart: relative intervals would round each gap to 68
// and fall 0.5 ms further behind every batch.
TEST_F(TimelineTest, DeadlinesDoNotDriftWithRoundingLatenessOrHandling) {
    constexpr int notes = 400;
    for (int i = 0; i < notes; ++i) {
        Append(*store, 0, 67.5);
    }
    struct Case {
        double lateMs, handlingMs;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{0.3, 0.0}, Case{0.0, 0.4}, Case{0.6, 0.7}}) {
        SCOPED_TRACE(::testing::Message() << "late " << c.lateMs << " handling " << c.handlingMs);
        const std::vector<Armed> armed = Play(notes + 1, c.lateMs, c.handlingMs);
        ASSERT_EQ(armed.size(), notes + 2u);
        const double passStart = armed[0].firedAt - armed[0].interval - c.lateMs;
        double worst = 0.0;
        for (std::size_t i = 0; i + 1 < armed.size(); ++i) {
            worst = std::max(worst, std::abs(armed[i].firedAt - (passStart + armed[i].time)));
        }
        // Half a millisecond of rounding plus the one expiry's lateness.
        EXPECT_LE(worst, 0.5 + c.lateMs + 1e-6);
        EXPECT_EQ(armed[notes].time, notes * 67.5);
    }
}

TEST_F(TimelineTest, PassesDoNotDriftEither) {
    for (int i = 0; i < 5; ++i) {
        Append(*store, 0, 67.5);
    }
    constexpr int batchesPerPass = 6;
    const double songLength = 5 * 67.5;
    const double late = 0.4;
    const std::vector<Armed> armed = Play(10 * batchesPerPass, late);
    ASSERT_EQ(armed.size(), 10u * batchesPerPass + 1);
    EXPECT_EQ(restarts, 10);
    const double passStart = armed[0].firedAt - late;
    auto offset = [&](std::size_t i) {
        return armed[i].firedAt - (passStart + static_cast<double>(i / batchesPerPass) * songLength + armed[i].time);
    };
    for (std::size_t i = batchesPerPass; i + 1 < armed.size(); ++i) {
        // The first batch of a pass shares its moment with the last one of the
        // pass before, so it may be one expiry later; over ten passes the
        // offset never grows.
        EXPECT_LE(std::abs(offset(i)), 0.5 + 2 * late + 1e-6) << "batch " << i;
    }
}

}  // namespace
}  // namespace brimolet
