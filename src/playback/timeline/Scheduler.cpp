/*
 * Playback runs by repeatedly taking the smallest StartTime left in the tracks and placing that
 * batch on the clock as pass start plus StartTime. Begin seeks and takes the first batch; every
 * Advance takes the following one and wraps into a new pass at the end. Both go through TakeBatch,
 * which keeps LastFireTime and hasNext_ in step with DueList. DueList points into the store, so
 * its records must stay in place while a batch is held.
 */
#include "playback/timeline/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace brimolet {

double SteadyClock::NowMs() const {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double TakeNextBatch(const TrackStore& store, PlayPositions& positions, const TrackSwitches& isPlayed,
                     EventBatch& due) {
    double next = NoEventTime;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[t];
        const int pos = positions[t];
        if (pos >= 0 && pos < track.EventCount() && track.Events[pos].StartTime < next) {
            next = track.Events[pos].StartTime;
        }
    }
    if (next == NoEventTime) {
        return NoEventTime;
    }
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[t];
        int& pos = positions[t];
        while (pos >= 0 && pos < track.EventCount() && track.Events[pos].StartTime == next) {
            // A switched-off track still moves past its record, so it is in step when switched on
            // again.
            if (isPlayed(t)) {
                due.push_back(&track.Events[pos]);
            }
            ++pos;
        }
    }
    return next;
}

std::uint32_t IntervalUntil(double dueMs, double nowMs) {
    const double wait = dueMs - nowMs;
    if (!(wait > 0.0)) {  // also NaN
        return 0;
    }
    // A wait of 10.5 gives 10, one of 11.5 gives 12.
    const double rounded = std::nearbyint(wait);  // default rounding: half to even
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

Scheduler::Scheduler(const TrackStore& store, TrackSwitches isTrackChecked, std::function<void()> onRestart)
    : store_(store), isTrackChecked_(std::move(isTrackChecked)), onRestart_(std::move(onRestart)) {
    if (!isTrackChecked_) {
        isTrackChecked_ = [](int) { return true; };  // no switches: every track plays
    }
}

void Scheduler::Rewind() {
    positions_.fill(0);
    LastFireTime = 0.0;
    DueList.clear();
    hasNext_ = false;
}

bool Scheduler::Begin(double fromMs, double atMs) {
    Rewind();
    if (fromMs > 0.0) {  // also not NaN
        for (int t = 0; t < TrackCount; ++t) {
            // Records are in increasing StartTime order within a track.
            const std::vector<NoteEvent>& events = store_.Tracks[t].Events;
            positions_[t] =
                static_cast<int>(std::partition_point(events.begin(), events.end(),
                                                      [&](const NoteEvent& e) { return e.StartTime < fromMs; }) -
                                 events.begin());
        }
        // If no record is left from here, Advance adds this to the pass start, which then equals
        // atMs: the wrapped pass begins at once.
        LastFireTime = fromMs;
    } else {
        fromMs = 0.0;
    }
    // From 2000 at clock 5000 the pass start is 3000, so a record at 2500 is due at 5500.
    passStartMs_ = atMs - fromMs;
    return Advance();
}

bool Scheduler::Advance() {
    DueList.clear();
    if (TakeBatch()) {
        return true;
    }
    // End of the song: the next pass starts at the moment of the last batch,
    // so passes do not drift either.
    passStartMs_ += LastFireTime;
    positions_.fill(0);
    LastFireTime = 0.0;
    if (onRestart_) {
        onRestart_();
    }
    // Only once: a song with nothing to play must not restart without end.
    return TakeBatch();
}

bool Scheduler::TakeBatch() {
    const double due = TakeNextBatch(store_, positions_, isTrackChecked_, DueList);
    hasNext_ = due != NoEventTime;
    // At the end LastFireTime keeps the last batch's time, which Advance needs for the next pass
    // start.
    if (hasNext_) {
        LastFireTime = due;
    }
    return hasNext_;
}

}  // namespace brimolet
