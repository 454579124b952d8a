// The song of the score on paper (paper/PaperSong.h) from a track store: its
// played tracks in the notation model. No Qt: the page in the browser lays
// out the same song.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "notation/KeySignature.h"
#include "paper/PaperSong.h"
#include "song/TrackStore.h"

namespace brimolet {

// The song of a track store and the header fields the reader gave, in `key`
// or the key the pitches imply. A duration the window's score has no glyph
// for throws NoGlyphError (NoteLayout.h) as that score does; the model may
// throw NotationOverflow.
PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played,
                      std::optional<notation::KeySignature> key = std::nullopt);

}  // namespace brimolet
