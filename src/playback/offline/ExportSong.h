// A song made ready for export: what one pass of playback would send, with
// the name and tempo that the file formats carry.
#pragma once

#include <string>
#include <vector>

#include "playback/timeline/OnePass.h"
#include "song/Song.h"

namespace brimolet {

struct ExportSong {
    std::string Name;              // the first header's Name, without surrounding blanks
    double QuarterNoteMs = 500.0;  // from the first header's Speed (1350 / speed)
    std::vector<TimedMessage> Messages;
};

// One pass of the tracks of `song` that `played` names. Later headers may
// change the speed of later notes, but the file's name and tempo are the
// song's first header's.
ExportSong SongMessages(const Song& song, const TrackSwitches& played);

}  // namespace brimolet
