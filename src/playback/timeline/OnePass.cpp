#include "playback/timeline/OnePass.h"

#include "playback/timeline/Player.h"

namespace brimolet {

namespace {

// The pass runs on a clock that stands at 0: each batch's due moment is then
// exactly its StartTime, and the timer is never waited for.
struct StillClock final : MonotonicClock {
    double NowMs() const override { return 0.0; }
};

// Keeps what the player sends for its due moment; the program changes and
// the closing reset carry none and are left out.
class PassRecorder final : public MidiOutput {
public:
    explicit PassRecorder(std::vector<TimedMessage>& messages) : messages_(messages) {}

protected:
    void Deliver(std::uint32_t) override {}
    void DeliverAt(std::uint32_t message, double dueMs) override { messages_.push_back({dueMs, message}); }
    void Close() override {}

private:
    std::vector<TimedMessage>& messages_;
};

class PassView final : public PlaybackView {
public:
    explicit PassView(const TrackSwitches& played) : played_(played) {}
    bool Restarted = false;
    bool IsTrackPlayed(int track) const override { return played_(track); }
    void EventFired(const NoteEvent&) override {}
    void PassRestarted() override { Restarted = true; }

private:
    const TrackSwitches& played_;
};

}  // namespace

std::vector<TimedMessage> MessagesOfOnePass(const TrackStore& store, const TrackSwitches& played) {
    std::vector<TimedMessage> messages;
    StillClock clock;
    NullTimer timer;
    PassView view(played);
    Player player(store, timer, clock, view);
    player.SetSendsSilentRecords(false);
    if (player.Start(std::make_unique<PassRecorder>(messages), 0)) {
        while (!view.Restarted && player.Expire()) {}
        player.Stop();
    }
    return messages;
}

}  // namespace brimolet
