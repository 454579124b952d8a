// One run of playback: a device, the timeline and the timer that drives it.
//
// The player knows nothing of the score. It asks a PlaybackView which tracks
// play and tells it each event it fires (before the event's message goes
// out) and each restart of the song. All calls come from one thread: the
// timer's expiry calls Expire on the thread that armed it.
#pragma once

#include <memory>

#include "playback/MidiOutput.h"
#include "playback/Scheduler.h"
#include "song/TrackStore.h"

namespace brimolet {

class PlaybackView {
public:
    virtual ~PlaybackView() = default;
    // Whether track t (0..8) plays; asked as each batch is taken.
    virtual bool IsTrackPlayed(int track) const = 0;
    // An event of the batch being fired, in firing order, before it is sent.
    virtual void EventFired(const NoteEvent& event) = 0;
    // The song starts again from the top after its last batch.
    virtual void PassRestarted() = 0;
};

class Player {
public:
    Player(TrackStore& store, PlaybackTimer& timer, const MonotonicClock& clock, PlaybackView& view);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts a run on an opened output: the instrument on the nine track
    // channels, then the batch at fromMs of the song (the first records at or
    // after it); notes that began before fromMs are not sounded. Returns
    // false when nothing is to be played: the run has then ended and the
    // output is reset and closed.
    bool Start(std::unique_ptr<MidiOutput> output, int instrument, double fromMs = 0.0);

    // While playing: the sounding notes off, then playback goes on from
    // fromMs as Start would begin it. Returns false when nothing is left to
    // play (the run has ended).
    bool Seek(double fromMs);

    // Ends the run: no more expiries, the output reset and closed, the
    // timeline rewound. Does nothing when not playing.
    void Stop();

    // The timer's expiry: fires the due batch (tie joins are not sent),
    // then arms the next. Returns false when the run has ended.
    bool Expire();

    bool Playing() const { return output_ != nullptr; }
    // Whether records with no sound (rests, unknown names) go out as their
    // silent messages; live playback sends them, the exports do not.
    void SetSendsSilentRecords(bool sends) { sendsSilentRecords_ = sends; }
    const Scheduler& Timeline() const { return scheduler_; }

private:
    bool Sounds(const NoteEvent& event) const;
    bool Begin(double fromMs);

    TrackStore& store_;
    PlaybackTimer& timer_;
    PlaybackView& view_;
    Scheduler scheduler_;
    std::unique_ptr<MidiOutput> output_;
    // Note-offs of notes that began before this song time are not sent; 0
    // from the first restart on.
    double soundsFromMs_ = 0.0;
    bool sendsSilentRecords_ = true;
};

}  // namespace brimolet
