// The song of the score on paper (paper/PaperSong.h) from a track store,
// each note's value as the window's score reads it. No Qt: the page in the
// browser lays out the same song.
#pragma once

#include <array>
#include <string>

#include "paper/PaperSong.h"
#include "song/TrackStore.h"

namespace brimolet {

// The song of a track store and the header fields the reader gave. A
// duration the score has no glyph for throws NoGlyphError (NoteLayout.h)
// as the window's score does.
PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played);

}  // namespace brimolet
