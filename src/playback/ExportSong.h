// A song read for export: what one pass of playback would send, with the
// name and tempo that the file formats carry.
#pragma once

#include <string>
#include <vector>

#include "playback/OnePass.h"
#include "song/TrackStore.h"

namespace brimolet {

struct ExportSong {
    std::string Name;              // the first header's Name, without surrounding blanks
    double QuarterNoteMs = 500.0;  // from the first header's Speed (1350 / speed)
    std::vector<TimedMessage> Messages;
};

// Reads the song at path into store with the volume as the velocity base
// and takes one pass of the tracks that `played` names (asked after the
// load). Throws the reader's BrimoletError.
ExportSong ReadSongMessages(const std::string& path, int volume, const TrackSwitches& played, TrackStore& store);

}  // namespace brimolet
