// Standard MIDI Files (types 0 and 1) read into a melody: one-voice tracks
// from the file's tracks and channels, chords split into voices with the
// highest note first, the drum channel left out, the first tempo and meter.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats/Melody.h"

namespace brimolet {

// Throws BrimoletError "... at byte N" (no line) for a file that is not a
// Standard MIDI File of type 0 or 1 or that ends inside a chunk or event.
// The tempo is the one in force at the first note. Voices over `maxVoices`
// are left out and reported, and a voice keeps its first `maxNotesPerVoice`
// notes and one more (the song writer then says where it cut); positions
// are kept in units (the nearest unit to each tick). What the song cannot
// hold (tempo changes, program changes, pitch bends, key signatures, the
// drum channel) is reported, one line per kind. Time and memory grow with
// the file's size.
Melody ReadMidiFile(std::string_view bytes, ConversionReport& report, int maxVoices = 9,
                    std::size_t maxNotesPerVoice = 32768);

}  // namespace brimolet
