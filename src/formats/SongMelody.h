// A loaded song as a melody, for the writers: the records of its tracks and
// its header fields, nothing process-wide.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "formats/Melody.h"
#include "song/TrackStore.h"

namespace brimolet {

struct SongFields {
    std::string Name;   // the Name header's value
    std::string Speed;  // the first Speed header's text
    int BeatsPerBar = 4;
    int BeatUnit = 4;
    std::array<std::string, TrackCount> TrackNames;
    int Volume = 50;  // the base velocity the song was loaded with
    std::optional<notation::KeySignature> Key;  // the key the song names
};

// Nine tracks (empty ones too, so that track t stays at index t); a tie
// becomes one note, a name that is no note a rest; lengths come from the
// written note values at the first speed (later speeds are reported), exact
// when every value is a whole number of units.
Melody MelodyOfSong(const SongFields& fields, const std::array<std::span<const NoteEvent>, TrackCount>& tracks,
                    ConversionReport& report);

}  // namespace brimolet
