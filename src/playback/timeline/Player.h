// One run of playback: a device, the timeline and the timer that drives it.
//
// The player knows nothing of the score. It asks a PlaybackView which tracks
// play and tells it each event it fires (at the event's due moment, before
// its message sounds) and each restart of the song. All calls come from one
// thread: the timer's expiry calls Expire on the thread that armed it.
//
// An output with a lead (a JACK port) gets each batch that much ahead of its
// due moment, with the moment, and sounds it then; the view still hears the
// batch at the moment itself, from an expiry of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "playback/timeline/MidiOutput.h"
#include "playback/timeline/Scheduler.h"
#include "song/TrackStore.h"

namespace brimolet {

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

class PlaybackView {
public:
    virtual ~PlaybackView() = default;
    // Whether track t (0..8) plays; asked as each batch is taken.
    virtual bool IsTrackPlayed(int track) const = 0;
    // An event of the batch being fired, in firing order, before it is sent.
    virtual void EventFired(const NoteEvent& event) = 0;
    // The song starts again from the top after its last batch.
    virtual void PassRestarted() = 0;
    // The device went away (its server stopped, its port was removed) and
    // the run has ended; the reason names the device.
    virtual void DeviceLost(const std::string& reason) { (void)reason; }
};

// How long a Start waits at most for the output's stream to start taking
// sound (PulseAudio took up to 250 ms with every core busy, 10 ms on a quiet
// machine), and how often it looks.
inline constexpr double StreamStartWaitMs = 1000.0;
inline constexpr std::uint32_t StreamStartPollMs = 2;

class Player {
public:
    Player(const TrackStore& store, PlaybackTimer& timer, const MonotonicClock& clock, PlaybackView& view);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts a run on an opened output: the instrument on the nine track
    // channels, then the batch at fromMs of the song (the first records at or
    // after it). Song time fromMs lies the output's lead ahead, so the first
    // batch gets the same lead as every other; while the output's stream
    // has not started taking sound (Flowing), the pass waits for it. Notes of played tracks that
    // began before fromMs and still sound there start with it, as
    // sequencers chase notes (the view hears only the batches). Returns
    // false when nothing is to be played: the run has then ended and the
    // output is reset and closed.
    bool Start(std::unique_ptr<MidiOutput> output, int instrument, double fromMs = 0.0);

    // The volume control's value, for an output with a gain of its own (the
    // built-in synthesizer): taken by the next Start, and at once while
    // playing. The velocities are the store's.
    void SetVolume(int volume);

    // While playing: the program change on the nine track channels, now.
    void SetInstrument(int instrument);
    // While playing, after the view stopped playing that track: its notes
    // that sound (or were handed over to sound) are turned off. A track that
    // plays again joins at its next note.
    void SilenceTrack(int track);

    // While playing: the sounding notes off, then playback goes on from
    // fromMs as Start would begin it. Returns false when nothing is left to
    // play (the run has ended).
    bool Seek(double fromMs);

    // The pass of a Start or Seek of which nothing has been handed over yet
    // begins now instead, a lead ahead: at launch the timers are held until
    // the window shows. Does nothing later in the pass.
    void BeginPassNow();

    // Ends the run: no more expiries, the output reset and closed, the
    // timeline rewound. Does nothing when not playing.
    void Stop();

    // The timer's expiry: hands the due batch to the output (tie joins are
    // not sent) and shows the view what is due, then arms the next expiry.
    // Returns false when the run has ended.
    bool Expire();

    // Called on any thread when the output of a run says its device has
    // gone; the owner then calls CheckDevice on the player's thread.
    void SetDeviceLostSignal(std::function<void()> signal) { lostSignal_ = std::move(signal); }
    // Ends the run when its device has gone, telling the view why. Returns
    // false when the run has ended (or none was on).
    bool CheckDevice();

    bool Playing() const { return output_ != nullptr; }
    // Whether records with no sound (rests, unknown names) go out as their
    // silent messages; live playback sends them, the exports do not.
    void SetSendsSilentRecords(bool sends) { sendsSilentRecords_ = sends; }
    // Whether the song starts again after its last batch (the default) or
    // the run ends there, once the view has heard that batch.
    void SetLoops(bool loops) { loops_ = loops; }
    bool Loops() const { return loops_; }
    const Scheduler& Timeline() const { return scheduler_; }

private:
    // A batch handed over early, for the view at its moment.
    struct ForView {
        double DueMs;
        EventBatch Events;
        bool Restart = false;  // the song starts again after it
    };

    bool Sounds(const NoteEvent& event) const;
    bool WaitsForStream();
    bool Begin(double fromMs);
    void ChaseSoundingNotes(double fromMs);
    bool HandOver();
    // The batches due by nowMs (and the first one anyway when `first`).
    bool ShowDue(double nowMs, bool first);
    void ArmNext();

    const TrackStore& store_;
    // Armed for the earlier of the cursor's next handover and the view's
    // next batch.
    PlaybackTimer& timer_;
    const MonotonicClock& clock_;
    PlaybackView& view_;
    Scheduler scheduler_;
    std::unique_ptr<MidiOutput> output_;
    double leadMs_ = 0.0;
    int volume_ = 50;
    int voices_ = 1;          // tracks that sound, counted at Start
    bool restarted_ = false;  // the scheduler wrapped to the top in its last call
    std::deque<ForView> forView_;
    bool armedForView_ = false;  // the timer waits for forView_'s first, not a handover
    std::function<void()> lostSignal_;
    // The song time the run began at; 0 from the first restart on.
    double soundsFromMs_ = 0.0;
    double begunAtMs_ = 0.0;   // the clock when the pass was fixed
    bool handedOver_ = false;  // something of the pass has gone to the output
    bool awaitingStream_ = false;       // the run's first handover waits for the output's stream
    double startedAtMs_ = 0.0;          // the clock at Start
    std::optional<double> heldFromMs_;  // when the first handover began to wait
    bool sendsSilentRecords_ = true;
    bool loops_ = true;
    bool ending_ = false;  // not looping: the last batch waits for the view, nothing more goes out
};

}  // namespace brimolet
