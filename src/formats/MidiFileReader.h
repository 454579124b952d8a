// Standard MIDI Files (types 0 and 1) read into a melody: one-voice tracks
// from the file's tracks and channels, chords split into voices with the
// highest note first, the drum channel left out, the first tempo and meter.
#pragma once

#include <string_view>

#include "formats/Melody.h"

namespace brimolet {

// Throws BrimoletError "... at byte N" (no line) for a file that is not a
// Standard MIDI File of type 0 or 1 or that ends inside a chunk or event.
// Voices over `maxVoices` are left out and reported; positions are kept
// in units (the nearest unit to each tick).
Melody ReadMidiFile(std::string_view bytes, ConversionReport& report, int maxVoices = 9);

}  // namespace brimolet
