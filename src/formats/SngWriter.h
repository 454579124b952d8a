// A melody written as a song in the "Sony ringers (*.sng)" text format, for
// the SNG reader to load: every format becomes a song through that one path.
#pragma once

#include <string>

#include "formats/Melody.h"

namespace brimolet {

// The song's keys: the twelve names from C to B, up to two octaves either way.
inline constexpr int SngLowestKey = 36;
inline constexpr int SngHighestKey = 95;

// Up to nine tracks with notes (as @1 to @9 in the order of melody.Tracks,
// skipping tracks without notes, keeping a track's place when
// keepNumbers); the tempo as the nearest speed; a melody written on a grid
// of note values (exact positions) keeps every place that the song's note
// values, tied, reach (a third of a whole note as four tied triplet
// eighths; sixteenths and triplets mixed within a beat) and moves only the
// others (32nds) as little as can be; any other melody is moved onto
// sixteenths or eighth triplets per quarter note; notes split at bar lines
// and into the format's note values with ties; keys outside the song's
// range moved by octaves. What changed goes to report.
std::string WriteSngText(const Melody& melody, ConversionReport& report, bool keepNumbers = false);

}  // namespace brimolet
