// The song as JSON Lines: one line of song information, then one per record.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "song/SongLoader.h"
#include "song/Song.h"

namespace brimolet {

// A song's text as UTF-8 the way the window reads it (score/SongText.h,
// without Qt): the bytes when they are UTF-8 (a byte order mark kept), else
// each byte as the Latin-1 character of its code.
std::string SongTextUtf8(std::string_view bytes);

// {"name": …, "speed": …, "rhythm": …, "shift": …, "beats_per_bar": n, "beat_unit": n}
void WriteSongInfoLine(std::ostream& out, const Song& song);

// One line per record, track 0 to 8, slot 0 to EventCount - 1. Texts keep
// their blanks; a byte above 127 becomes the character of the same code.
// Times are printed so that they read back exactly.
void WriteEventLines(std::ostream& out, const TrackStore& store);

}  // namespace brimolet
