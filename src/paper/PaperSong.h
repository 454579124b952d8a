// What the page shows of a song: its name, its tracks' names and the
// notation model of the tracks it writes.
#pragma once

#include <array>
#include <string>

#include "notation/Score.h"
#include "song/TrackStore.h"

namespace brimolet {

struct PaperSong {
    std::string Name;                                // bytes as in the file (UTF-8, else Latin-1)
    std::array<std::string, TrackCount> TrackNames;  // the N: texts
    notation::Score Music;                           // a part (a staff) per written track
};

}  // namespace brimolet
