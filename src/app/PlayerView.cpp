/*
 * Turns the player's callbacks into what the window shows. A fired event passes the track check,
 * then updates the track's remembered note, the score highlight and the marked tokens in the text
 * pane. The remembered notes let a redrawn score be highlighted again. Attach must supply the
 * score view before events arrive; the editor may be null.
 */
#include "app/PlayerView.h"

#include <algorithm>
#include <cmath>

#include "app/ScoreView.h"
#include "app/SongDocument.h"
#include "app/SongEditor.h"

namespace brimolet {

// Whole seconds are rounded down and minutes never roll into hours: 61500 ms gives "1:01", 3600000
// ms gives "60:00". Zero or negative times give "0:00".
QString MinutesSeconds(double ms) {
    const long seconds = ms > 0 ? static_cast<long>(std::floor(ms / 1000.0)) : 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString PlayerView::TimeText(const Player& player, const MonotonicClock& clock, bool playing) const {
    if (!document_.HasSong()) return {};
    const double length = document_.PlayedLengthMs();
    const std::optional<ColumnPick>& mark = score_->StartMark();
    double elapsed = mark ? mark->TimeMs : 0.0;
    if (playing && player.Playing()) elapsed = clock.NowMs() - player.Timeline().PassStartMs();
    elapsed = std::clamp(elapsed, 0.0, length);
    return QStringLiteral("%1 / %2").arg(MinutesSeconds(elapsed), MinutesSeconds(length));
}

void PlayerView::Attach(ScoreView* score, SongEditor* editor) {
    score_ = score;
    editor_ = editor;
}

bool PlayerView::IsTrackPlayed(int track) const { return document_.TrackPlayed(track); }

void PlayerView::EventFired(const NoteEvent& event) {
    // Of a batch taken before its track was switched off: not shown.
    if (event.Track < 0 || event.Track >= TrackCount || !IsTrackPlayed(event.Track)) return;
    // Keeps the address of the caller's event, not a copy, so the event must outlive this entry. A
    // note-off empties the track's entry whichever note it ends.
    highlightedNotes_[static_cast<std::size_t>(event.Track)] = event.IsNoteOn ? &event : nullptr;
    score_->Highlight(event, event.IsNoteOn);
    MarkSoundingToken(event);
}

void PlayerView::PassRestarted() { score_->SetPosition(0); }

void PlayerView::DeviceLost(const std::string& reason) {
    if (OnDeviceLost) OnDeviceLost(reason);
}

void PlayerView::Stopped() {
    highlightedNotes_ = {};
    ClearSoundingTokens();
}

void PlayerView::TrackSilenced(int track) {
    if (track >= 0 && track < TrackCount) highlightedNotes_[static_cast<std::size_t>(track)] = nullptr;
}

void PlayerView::HighlightSounding() const {
    for (const NoteEvent* sounding : highlightedNotes_)
        if (sounding) score_->Highlight(*sounding, true);
}

void PlayerView::MarkSoundingToken(const NoteEvent& event) {
    if (!editor_ || editor_->isHidden()) return;
    // Clearing the lowest bit gives a note-on and its note-off the same key: indexes 6 and 7 both
    // become slot 6.
    const std::pair<int, int> note{event.Track, event.Index & ~1};
    const auto found = std::find(soundingNotes_.begin(), soundingNotes_.end(), note);
    if (event.IsNoteOn && found == soundingNotes_.end()) soundingNotes_.push_back(note);
    else if (!event.IsNoteOn && found != soundingNotes_.end()) soundingNotes_.erase(found);
    else return;
    std::vector<TextPlace> places;
    for (const auto& [track, slot] : soundingNotes_) {
        const SongPosition place = document_.Shown().Places.Of(track, slot);
        // A line of 0 or less means no place in the text, so that note gets no mark.
        if (place.Line > 0) places.push_back({place.Line, place.Column});
    }
    editor_->SetSoundingTokens(places);
}

void PlayerView::ClearSoundingTokens() {
    if (soundingNotes_.empty() || !editor_) return;
    soundingNotes_.clear();
    editor_->SetSoundingTokens({});
}

}  // namespace brimolet
