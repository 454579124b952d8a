// MusicXML scores (partwise or timewise, plain or in a compressed .mxl
// archive) read into a melody: each part's voices become tracks, chords
// split with the highest note first; times from the divisions and
// durations, ties joined, the first tempo, time and key signature, the
// work's title as the name.
#pragma once

#include <string_view>

#include "formats/TimedNotes.h"

namespace brimolet {

// Throws BrimoletError at the line and column of the fault for XML that is
// not well formed or a score that does not read (an element without the
// number it needs, a pitch out of range). No DTD or external entity is read.
Melody ReadMusicXml(std::string_view bytes, ConversionReport& report, int maxVoices = 9);

// A compressed MusicXML file: the score that META-INF/container.xml names.
// Errors about the archive name no place; those in the score name its
// line and column in that file, and the message names the file.
Melody ReadCompressedMusicXml(std::string_view bytes, ConversionReport& report, int maxVoices = 9);

}  // namespace brimolet
