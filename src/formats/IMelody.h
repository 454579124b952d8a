// iMelody 1.2: BEGIN:IMELODY, VERSION, FORMAT, NAME, BEAT, STYLE, MELODY,
// END:IMELODY, in and out.
#pragma once

#include <string>
#include <string_view>

#include "formats/Melody.h"

namespace brimolet {

// One track: octave prefixes (*0 to *8, holding until the next one; notes of
// octave 8 above MIDI's keys an octave lower), sharps and flats, durations 0
// to 5 with ".", ":" and ";", rests and repeats; VOLUME as the track's
// velocity (V7 the default). STYLE S0 and S2, lights, vibration and volume
// changes are left out and reported. Throws
// BrimoletError with the line and column of the fault.
Melody ReadIMelody(std::string_view text, ConversionReport& report);

// Track `track` of melody as iMelody 1.2 (CRLF lines folded at 75
// characters, an octave prefix on every note so that no reader's idea of a
// default octave matters); the track's velocity as the VOLUME that reads
// back as it (none for V7, the default), V0 or V15 where it lies beyond them.
std::string WriteIMelody(const Melody& melody, std::size_t track, ConversionReport& report);

}  // namespace brimolet
