// Ties sound through: of two tied notes of the same key, playback sends
// neither the first note's note-off nor the continuation's note-on (velocity
// 0), so the sound ends at the continuation's own note-off. Both events are
// still fired, so the highlighting follows both notes.
#pragma once

#include "song/TrackStore.h"

namespace brimolet {

// True for an event at the join of a tie: the note-off of a note whose next
// note continues it (TiedIn), or the note-on of such a continuation. Playback
// and export do not send these.
bool IsTieJoin(const TrackStore& store, const NoteEvent& event);

// For a pass that starts at song time ms: the note-on whose sound track t
// carries through ms, a note begun before it (or tied into one that begins
// there), as the first note-on of its tie chain. Null when nothing sounds
// there by an earlier start: a rest, a gap, a note that begins or ends at ms.
const NoteEvent* NoteOnSoundingAt(const TrackStore& store, int track, double ms);

}  // namespace brimolet
