// The playback timeline: merges the nine tracks of the store into batches of
// events due at exactly the same time, and a cursor over them that tells
// which batch is next and when it is due. The cursor arms nothing and reads
// no clock: the Player (Player.h) asks it when to arm the program's timer
// (Begin at the start, DueList fired and Advance at every expiry, Rewind at
// the stop); one pass for export (OnePass.h) walks it through at once.
//
// Each batch is due at a fixed moment on the monotonic clock: the start of its
// pass plus its StartTime. The interval a timer is armed with is that moment
// minus now, rounded to the nearest millisecond (half to even), never below 0
// (IntervalUntil), so rounding, handling time and timer lateness never add up.
// After the last batch the song starts again from the top; the new pass
// starts at the last batch's moment.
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
    Scheduler(const TrackStore& store, TrackSwitches isTrackChecked, std::function<void()> onRestart = {});

    // Nothing is next: every play position and LastFireTime to 0, DueList
    // emptied.
    void Rewind();
    // A pass from song time fromMs, which falls at moment atMs on the clock:
    // every play position skips the records that start before it and DueList
    // holds the first batch at or after it (after none, the first of the next
    // pass, from the top). Later passes start at the top. Returns false, with
    // nothing next, when the song has nothing to play at all.
    bool Begin(double fromMs, double atMs);
    // Moves the current pass, and the next batch, that much later.
    void DelayPass(double ms) { passStartMs_ += ms; }

    // DueList has been handled: it holds the batch after it instead; after
    // the last batch, the first of the next pass. Returns false, with
    // nothing next, when the song has nothing to play at all.
    bool Advance();

    // The next batch: references into the store, in firing order.
    EventBatch DueList;
    // StartTime of the next batch (exact).
    double LastFireTime = 0.0;
    // Whether a batch is next (DueList may still be empty: a batch of
    // switched-off tracks only).
    bool HasNext() const { return hasNext_; }
    // Moment on the clock at which the current pass started (time 0).
    double PassStartMs() const { return passStartMs_; }
    // Moment on the clock at which the next batch is due.
    double DueMs() const { return passStartMs_ + LastFireTime; }
    // The slot of track t's next record.
    int PlayPos(int track) const { return positions_[static_cast<std::size_t>(track)]; }

private:
    bool TakeBatch();

    const TrackStore& store_;
    PlayPositions positions_{};
    TrackSwitches isTrackChecked_;
    std::function<void()> onRestart_;
    double passStartMs_ = 0.0;
    bool hasNext_ = false;
};

// Interval for a batch due at dueMs when the clock reads nowMs: rounded to
// the nearest millisecond (half to even), never below 0.
std::uint32_t IntervalUntil(double dueMs, double nowMs);

}  // namespace brimolet
