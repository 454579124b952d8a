// The playback timeline: merges the nine tracks of the store into batches of
// events due at exactly the same time and arms a one-shot timer for each.
// The Player (Player.h) runs it: Rewind or RewindTo at the start, DueList
// fired and ScheduleNext at every expiry, Rewind at the stop.
//
// Each batch is due at a fixed moment on the monotonic clock: the start of its
// pass plus its StartTime. The interval handed to the timer is that moment
// minus now, rounded to the nearest millisecond (half to even), never below 0,
// so rounding, handling time and timer lateness never add up. After the last
// batch the song starts again from the top; the new pass starts at the last
// batch's moment.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "song/TrackStore.h"

namespace brimolet {

// Start value of the search for the next time; a record at this time or later
// is never played.
inline constexpr double NoEventTime = 99999999.0;
inline constexpr int PlaybackTimerId = 101;

// The window's one-shot playback timer.
class PlaybackTimer {
public:
    virtual ~PlaybackTimer() = default;
    // One expiry of timer `timerId` after intervalMs milliseconds (0: as soon
    // as the event loop allows). Arming again replaces an earlier arming.
    virtual void Arm(int timerId, std::uint32_t intervalMs) = 0;
    // No expiry until the next Arm.
    virtual void Cancel() = 0;
};

// A timer that never expires: for a scheduler whose owner arms its own
// timer, or a run stepped by hand.
struct NullTimer final : PlaybackTimer {
    void Arm(int, std::uint32_t) override {}
    void Cancel() override {}
};

// Milliseconds from an arbitrary fixed origin; never goes back.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double NowMs() const = 0;
};

// std::chrono::steady_clock, the clock of the program.
class SteadyClock final : public MonotonicClock {
public:
    double NowMs() const override;
};

// Whether track t (0..8) is played: the state of switch "cb" + (t + 1).
using TrackSwitches = std::function<bool(int track)>;

// References into the store, in firing order.
using EventBatch = std::deque<const NoteEvent*>;

// Where playback stands in each track: the slot of its next record.
using PlayPositions = std::array<int, TrackCount>;

// Takes every record of every track due at the earliest time left below
// NoEventTime (exact equality), advancing `positions`; appends those of played
// tracks to `due`, track 0 first, stored order within a track. Returns that
// time, or NoEventTime when no track has anything left below it.
double TakeNextBatch(const TrackStore& store, PlayPositions& positions, const TrackSwitches& isPlayed, EventBatch& due);

class Scheduler {
public:
    // onRestart runs when the song starts again after its last batch (the
    // window scrolls its view to the start). Without isTrackChecked every
    // track plays.
    Scheduler(const TrackStore& store, PlaybackTimer& timer, const MonotonicClock& clock, TrackSwitches isTrackChecked,
              std::function<void()> onRestart = {});

    // Every play position and LastFireTime to 0, DueList emptied; the next
    // ScheduleNext starts a pass at that moment.
    void Rewind();
    // The same, but the next pass starts at fromMs of the song: every play position
    // skips the records that start before it, and ScheduleNext puts song
    // time fromMs leadMs after now (an output that places messages gets the
    // first batch as early as every other). Later passes start at the top.
    void RewindTo(double fromMs, double leadMs = 0.0);
    // Moves the current pass, and the armed batch, that much later.
    void DelayPass(double ms) { passStartMs_ += ms; }

    // Fills DueList with the next batch and arms the timer for it; after the
    // last batch, rewinds and arms the first batch of the next pass. Returns
    // false, arming nothing, when the song has nothing to play at all.
    bool ScheduleNext();

    EventBatch DueList;
    // StartTime of the batch most recently armed (exact).
    double LastFireTime = 0.0;
    // Moment on the clock at which the current pass started (time 0).
    double PassStartMs() const { return passStartMs_; }
    // Moment on the clock at which the armed batch is due.
    double DueMs() const { return passStartMs_ + LastFireTime; }
    // The slot of track t's next record.
    int PlayPos(int track) const { return positions_[static_cast<std::size_t>(track)]; }

private:
    bool ScheduleBatch();

    const TrackStore& store_;
    PlayPositions positions_{};
    PlaybackTimer& timer_;
    const MonotonicClock& clock_;
    TrackSwitches isTrackChecked_;
    std::function<void()> onRestart_;
    double passStartMs_ = 0.0;
    double startOffsetMs_ = 0.0;  // song time of the pending pass start
    double startLeadMs_ = 0.0;    // how far ahead of ScheduleNext it starts
    bool passPending_ = true;
};

// Interval for a batch due at dueMs when the clock reads nowMs: rounded to
// the nearest millisecond (half to even), never below 0.
std::uint32_t IntervalUntil(double dueMs, double nowMs);

}  // namespace brimolet
