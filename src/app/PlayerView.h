// What the window shows of a run of the player: the sounding notes red on
// the score and their tokens marked in the text pane, the view back at the
// start when the song starts again, and a device that went away told.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "playback/timeline/Player.h"
#include "song/TrackStore.h"

namespace brimolet {

class ScoreView;
class SongDocument;
class SongEditor;

class PlayerView : public PlaybackView {
public:
    explicit PlayerView(const SongDocument& document) : document_(document) {}
    // The views it draws on, once the window has built them.
    void Attach(ScoreView* score, SongEditor* editor);

    // The player's stop ended the run there: nothing sounds any more.
    std::function<void(const std::string& reason)> OnDeviceLost;

    // PlaybackView: the track switches say what plays; a fired event is
    // highlighted; a restart scrolls the view to the start.
    bool IsTrackPlayed(int track) const override;
    void EventFired(const NoteEvent& event) override;
    void PassRestarted() override;
    void DeviceLost(const std::string& reason) override;

    // Playback stopped: no note sounds, no token is marked.
    void Stopped();
    // A track switched off while playing stops being highlighted.
    void TrackSilenced(int track);
    // The score was drawn anew while playing: the sounding notes red again.
    void HighlightSounding() const;
    // The text pane hid or took another song: its marks go.
    void ClearSoundingTokens();

    // The elapsed and the total time of the played tracks, "m:ss / m:ss":
    // while playing from the pass's start on `clock`, else from the start
    // marker. Empty while no song is open.
    QString TimeText(const Player& player, const MonotonicClock& clock, bool playing) const;

private:
    void MarkSoundingToken(const NoteEvent& event);

    const SongDocument& document_;
    ScoreView* score_ = nullptr;
    SongEditor* editor_ = nullptr;
    // The note each track sounds (highlighted), for a switch clicked while playing.
    std::array<const NoteEvent*, TrackCount> highlightedNotes_{};
    std::vector<std::pair<int, int>> soundingNotes_;  // track and note-on slot, marked in the text
};

// A song time as minutes and seconds, "m:ss".
QString MinutesSeconds(double ms);

}  // namespace brimolet
