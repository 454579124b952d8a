// A loaded song written in a melody format (song text, RTTTL, iMelody) the
// way every output of the program writes it: the converter's files and the
// page's downloads come from here, so the same song gives the same bytes.
#pragma once

#include <array>
#include <string>

#include "formats/Melody.h"
#include "song/Song.h"

namespace brimolet {

enum class MelodyFormat { Sng, Rtttl, IMelody };

// Which tracks are written: entry t for track t + 1.
using PlayedTracks = std::array<bool, TrackCount>;

// Every track that holds records, as when no tracks are chosen.
PlayedTracks TracksWithRecords(const TrackStore& song);

struct WrittenMelody {
    std::string Text;
    ConversionReport Report;  // what the output could not keep
};

// The song's melody (the name the boxes show, the first header's speed, the
// base velocity `volume` it was loaded with) with only the played tracks,
// in `format`. RTTTL and iMelody hold one track: the first played one with
// notes; the others are named in the report.
WrittenMelody WriteSongAs(MelodyFormat format, const Song& song, const PlayedTracks& played, int volume);

}  // namespace brimolet
