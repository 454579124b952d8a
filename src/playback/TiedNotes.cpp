#include "playback/TiedNotes.h"

namespace brimolet {

bool IsTieJoin(const TrackStore& store, const NoteEvent& event) {
    if (event.IsNoteOn) {
        return event.TiedIn;
    }
    if (!event.Tied || event.Track < 0 || event.Track >= TrackCount) {
        return false;
    }
    // A tie mark before a note of another key, a rest or the end of the
    // track ties nothing: that note-off must go out.
    const Track& track = store.Tracks[event.Track];
    const int next = event.Index + 1;
    if (next <= 0 || next >= track.EventCount) {
        return false;
    }
    const NoteEvent& following = track.Events[next];
    return following.IsNoteOn && following.TiedIn;
}

}  // namespace brimolet
