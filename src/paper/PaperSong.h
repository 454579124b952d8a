// What the page shows of a song: its header fields, its played tracks'
// records and each note's value.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "song/TrackStore.h"

namespace brimolet {

// A note value in grid units: a whole note is 96, so that every value the
// song format writes (down to the triplet 32nd) is a whole number of them.
inline constexpr int GridPerWhole = 96;

struct PaperSong {
    std::string Name;     // bytes as in the file (UTF-8, else Latin-1)
    int BeatsPerBar = 4;  // the time signature; 0 in either: 4/4
    int BeatUnit = 4;
    std::array<std::string, TrackCount> TrackNames;  // the N: texts
    // Each track's records (note-on and note-off in turn, as the reader
    // makes them) and whether it is played: only played tracks get a staff.
    std::array<std::span<const NoteEvent>, TrackCount> Records{};
    std::array<bool, TrackCount> Played{};
    // The value of each record pair of a played track, in grid units.
    std::array<std::vector<int>, TrackCount> Values;
};

}  // namespace brimolet
