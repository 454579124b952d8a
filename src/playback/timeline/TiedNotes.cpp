#include "playback/timeline/TiedNotes.h"

#include <algorithm>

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
    if (next <= 0 || next >= track.EventCount()) {
        return false;
    }
    const NoteEvent& following = track.Events[next];
    return following.IsNoteOn && following.TiedIn;
}

const NoteEvent* NoteOnSoundingAt(const TrackStore& store, int track, double ms) {
    if (track < 0 || track >= TrackCount) return nullptr;
    const Track& t = store.Tracks[track];
    const int count = t.EventCount();
    const NoteEvent* first = t.Events.data();
    // A track is one voice: the first record after ms ends what sounds there.
    const auto after = static_cast<int>(
        std::partition_point(first, first + count, [&](const NoteEvent& e) { return e.StartTime <= ms; }) - first);
    if (after <= 0 || after >= count || first[after].IsNoteOn || !first[after - 1].IsNoteOn) return nullptr;
    int on = after - 1;
    if (first[on].StartTime == ms && !first[on].TiedIn) return nullptr;  // its own batch sounds it
    while (first[on].TiedIn && on >= 2 && first[on - 2].IsNoteOn) on -= 2;
    if (first[on].NoteIndex == RestNoteIndex || first[on].NoteIndex == UnknownNoteIndex || first[on].TiedIn)
        return nullptr;
    return &first[on];
}

}  // namespace brimolet
