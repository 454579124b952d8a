#include "playback/timeline/Player.h"

#include <algorithm>
#include <utility>

#include "playback/timeline/SynthLevel.h"
#include "playback/timeline/TiedNotes.h"

namespace brimolet {

Player::Player(const TrackStore& store, PlaybackTimer& timer, const MonotonicClock& clock, PlaybackView& view)
    : store_(store),
      timer_(timer),
      clock_(clock),
      view_(view),
      scheduler_(
          store, [this](int track) { return view_.IsTrackPlayed(track); },
          [this] {
              soundsFromMs_ = 0.0;
              restarted_ = true;  // the view hears it after the last batch shows
          }) {}

namespace {
// An expiry this close before a moment counts as on it: the timer works in
// whole milliseconds, rounded.
constexpr double ExpirySlackMs = 0.5;
}  // namespace

Player::~Player() { Stop(); }

bool Player::Start(std::unique_ptr<MidiOutput> output, int instrument, double fromMs) {
    Stop();
    output_ = std::move(output);
    if (!output_) return false;
    if (lostSignal_) output_->SetLostHandler(lostSignal_);
    for (int channel = 0; channel < TrackCount; ++channel) output_->ProgramChange(channel, instrument);
    voices_ = SoundingVoices(store_, [this](int track) { return view_.IsTrackPlayed(track); });
    output_->SetVolume(volume_, voices_);
    leadMs_ = output_->LeadMs() > 0.0 ? output_->LeadMs() : 0.0;
    awaitingStream_ = true;
    startedAtMs_ = clock_.NowMs();
    heldFromMs_.reset();
    return Begin(fromMs);
}

void Player::SetVolume(int volume) {
    volume_ = volume;
    if (output_) output_->SetVolume(volume_, voices_);
}

void Player::SetInstrument(int instrument) {
    if (!output_) return;
    for (int channel = 0; channel < TrackCount; ++channel) output_->ProgramChange(channel, instrument);
}

void Player::SilenceTrack(int track) {
    if (!output_) return;
    // After the batches already handed over, which may hold its note-ons.
    const double dueMs = std::max(clock_.NowMs(), forView_.empty() ? 0.0 : forView_.back().DueMs);
    output_->NotesOff(track, dueMs);
}

bool Player::Seek(double fromMs) {
    if (!output_) return false;
    timer_.Cancel();
    output_->Silence();
    return Begin(fromMs);
}

bool Player::Begin(double fromMs) {
    forView_.clear();
    armedForView_ = false;
    ending_ = false;
    soundsFromMs_ = fromMs;
    restarted_ = false;
    handedOver_ = false;
    begunAtMs_ = clock_.NowMs();
    // Song time fromMs a lead ahead: the first batch goes as early as every
    // other. A song with nothing to play at all ends its run at once.
    if (!scheduler_.Begin(fromMs, begunAtMs_ + leadMs_)) {
        Stop();
        return false;
    }
    if (std::exchange(restarted_, false)) view_.PassRestarted();  // nothing after fromMs: from the top
    else ChaseSoundingNotes(fromMs);
    ArmNext();
    return true;
}

void Player::ChaseSoundingNotes(double fromMs) {
    if (!(fromMs > 0.0)) return;
    const double dueMs = scheduler_.PassStartMs() + fromMs;
    for (int track = 0; track < TrackCount; ++track)
        if (view_.IsTrackPlayed(track))
            if (const NoteEvent* on = NoteOnSoundingAt(store_, track, fromMs)) output_->Send(on->Message, dueMs);
}

void Player::BeginPassNow() {
    if (!output_ || handedOver_) return;
    const double now = clock_.NowMs();
    scheduler_.DelayPass(now - begunAtMs_);
    begunAtMs_ = now;
    ArmNext();
}

void Player::Stop() {
    timer_.Cancel();
    forView_.clear();
    armedForView_ = false;
    ending_ = false;
    if (output_) {
        output_->ResetAndClose();
        output_.reset();
    }
    scheduler_.Rewind();  // every play position to 0, the waiting batch dropped
}

bool Player::Sounds(const NoteEvent& event) const {
    if (IsTieJoin(store_, event)) return false;
    // A batch is taken a little ahead: its track may have been switched off
    // since (SilenceTrack ended what it had sounding).
    if (!view_.IsTrackPlayed(event.Track)) return false;
    if (!sendsSilentRecords_ && IsSilentRecord(event)) return false;
    if (!event.IsNoteOn && soundsFromMs_ > 0.0 && event.StartTime <= soundsFromMs_ && event.Track >= 0 &&
        event.Track < TrackCount && event.Index >= 1 && event.Index <= store_.Tracks[event.Track].EventCount()) {
        // The note-off, right at the start, of a note that began before it:
        // never sounded. One that still sounds there was chased.
        const NoteEvent& on = store_.Tracks[event.Track].Events[event.Index - 1];
        if (on.IsNoteOn && on.StartTime < soundsFromMs_) return false;
    }
    return true;
}

bool Player::Expire() {
    if (!CheckDevice()) return false;
    if (!armedForView_ && WaitsForStream()) return true;
    const bool forView = armedForView_;
    if (!ShowDue(clock_.NowMs(), forView)) return false;
    if (!forView && !HandOver()) return false;
    if (!ShowDue(clock_.NowMs(), false)) return false;  // a batch handed over late
    ArmNext();
    return true;
}

// A run's first handover waits while the device's stream has not started
// taking sound (a sound server can take a fifth of a second to start a new
// stream on a busy machine, and what is due before plays late or not at
// all); the pass then begins as it would have at that moment, its first
// batch a lead ahead. A stream that does not start within
// StreamStartWaitMs is waited for no longer.
bool Player::WaitsForStream() {
    if (!awaitingStream_) return false;
    const double now = clock_.NowMs();
    if (!output_->Flowing() && now - startedAtMs_ < StreamStartWaitMs) {
        if (!heldFromMs_) heldFromMs_ = now;
        timer_.Arm(PlaybackTimerId, StreamStartPollMs);
        return true;
    }
    awaitingStream_ = false;
    if (heldFromMs_ && !handedOver_) {
        scheduler_.DelayPass(now - *heldFromMs_);
        begunAtMs_ += now - *heldFromMs_;
    }
    return false;
}

bool Player::CheckDevice() {
    if (!output_) return false;
    const std::string lost = output_->LostReason();
    if (lost.empty()) return true;
    Stop();
    view_.DeviceLost(lost);
    return false;
}

// The scheduler's batch goes to the output with its due moment. Without a
// lead the view hears each event right before its message goes out; with
// one, the batch waits for the view until its moment.
bool Player::HandOver() {
    handedOver_ = true;
    const double dueMs = scheduler_.DueMs();
    EventBatch& due = scheduler_.DueList;
    if (leadMs_ > 0.0) {
        for (const NoteEvent* event : due)
            if (Sounds(*event)) output_->Send(event->Message, dueMs);
        forView_.push_back({dueMs, std::move(due), false});
        due.clear();
    }
    while (!due.empty()) {
        const NoteEvent* event = due.front();
        due.pop_front();
        view_.EventFired(*event);
        if (!output_) return false;  // the view stopped the run
        if (Sounds(*event)) output_->Send(event->Message, dueMs);
    }
    timer_.Cancel();
    restarted_ = false;
    if (!scheduler_.Advance()) {
        Stop();
        return false;
    }
    if (std::exchange(restarted_, false)) {
        if (!loops_ && leadMs_ <= 0.0) {
            Stop();  // the last batch has been heard and sent
            return false;
        }
        if (!loops_) ending_ = true;  // the next pass is never handed over
        if (leadMs_ > 0.0) forView_.back().Restart = true;
        else view_.PassRestarted();
    }
    return true;
}

bool Player::ShowDue(double nowMs, bool first) {
    for (; !forView_.empty() && (first || forView_.front().DueMs <= nowMs + ExpirySlackMs); first = false) {
        ForView& batch = forView_.front();
        while (!batch.Events.empty()) {
            const NoteEvent* event = batch.Events.front();
            batch.Events.pop_front();
            view_.EventFired(*event);
            if (!output_) return false;  // the view stopped the run
        }
        const bool restart = batch.Restart;
        forView_.pop_front();
        if (restart && ending_) {
            Stop();
            return false;
        }
        if (restart) view_.PassRestarted();
    }
    return true;
}

// The earlier of the next handover and the next batch for the view.
void Player::ArmNext() {
    const double handover = scheduler_.DueMs() - leadMs_;
    armedForView_ = !forView_.empty() && (ending_ || forView_.front().DueMs < handover);
    timer_.Arm(PlaybackTimerId, IntervalUntil(armedForView_ ? forView_.front().DueMs : handover, clock_.NowMs()));
}

}  // namespace brimolet
