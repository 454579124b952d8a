/*
 * Runs playback as a chain of timer expiries: Begin places the timeline and arms the first batch,
 * and Expire fires the due batch and arms the next until nothing is left. An open output marks a
 * run in progress, and Stop is the one way it is closed. The view may end the run from inside a
 * callback, so Expire looks at the output again after each event.
 */
#include "playback/Player.h"

#include <utility>

#include "playback/TiedNotes.h"

namespace brimolet {

Player::Player(TrackStore& store, PlaybackTimer& timer, const MonotonicClock& clock, PlaybackView& view)
    : store_(store),
      timer_(timer),
      view_(view),
      scheduler_(
          store, timer, clock, [this](int track) { return view_.IsTrackPlayed(track); },
          [this] {
              // From the second pass on the song is heard from its top, so no note-off may be held
              // back.
              soundsFromMs_ = 0.0;
              view_.PassRestarted();
          }) {}

Player::~Player() { Stop(); }

bool Player::Start(std::unique_ptr<MidiOutput> output, int instrument, double fromMs) {
    // The old output is closed before the new one takes its place.
    Stop();
    output_ = std::move(output);
    if (!output_) return false;
    for (int channel = 0; channel < TrackCount; ++channel) output_->ProgramChange(channel, instrument);
    scheduler_.SetLeadMs(output_->LeadMs());
    return Begin(fromMs);
}

bool Player::Seek(double fromMs) {
    if (!output_) return false;
    timer_.Cancel();
    output_->Silence();
    return Begin(fromMs);
}

bool Player::Begin(double fromMs) {
    scheduler_.RewindTo(fromMs);
    soundsFromMs_ = fromMs;
    // A song with nothing to play at all ends its run at once.
    if (scheduler_.ScheduleNext()) return true;
    Stop();
    return false;
}

void Player::Stop() {
    timer_.Cancel();
    if (output_) {
        output_->ResetAndClose();
        output_.reset();
    }
    scheduler_.Rewind();  // every PlayPos to 0, the waiting batch dropped
}

bool Player::Sounds(const NoteEvent& event) const {
    if (IsTieJoin(store_, event)) return false;
    if (!sendsSilentRecords_ && (event.NoteIndex == RestNoteIndex || event.NoteIndex == UnknownNoteIndex))
        return false;
    // The record before a note-off is its note-on, so the bounds keep Index - 1 inside the array.
    // After a start at 1000 ms, a note from 900 to 1200 sends no note-off.
    if (!event.IsNoteOn && soundsFromMs_ > 0.0 && event.Index >= 1 && event.Index <= EventCapacity &&
        event.Track >= 0 && event.Track < TrackCount) {
        // The note-off of a note that began before the start: never sounded.
        const NoteEvent& on = store_.Tracks[event.Track].Events[event.Index - 1];
        if (on.IsNoteOn && on.StartTime < soundsFromMs_) return false;
    }
    return true;
}

bool Player::Expire() {
    if (!output_) return false;
    const double dueMs = scheduler_.DueMs();
    EventBatch& due = scheduler_.DueList;
    while (!due.empty()) {
        const NoteEvent* event = due.front();
        // Taken off the list before the view is told, since a Stop from there drops the waiting
        // batch.
        due.pop_front();
        // The picture changes before the sound goes out.
        view_.EventFired(*event);
        if (!output_) return false;  // the view stopped the run
        if (Sounds(*event)) output_->Send(event->Message, dueMs);
    }
    timer_.Cancel();
    if (scheduler_.ScheduleNext()) return true;
    Stop();
    return false;
}

}  // namespace brimolet
