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

}  // namespace brimolet
