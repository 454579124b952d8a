// iMelody 1.2: BEGIN:IMELODY, VERSION, FORMAT, NAME, BEAT, STYLE, MELODY,
// END:IMELODY, in and out.
#pragma once

#include <string>
#include <string_view>

#include "formats/Melody.h"

namespace brimolet {

// One track: octave prefixes (*0 to *8, holding until the next one), sharps
// and flats, durations 0 to 5 with ".", ":" and ";", rests and repeats.
// Lights, vibration and volume are left out and reported. Throws
// BrimoletError with the line and column of the fault.
Melody ReadIMelody(std::string_view text, ConversionReport& report);

// Track `track` of melody as iMelody 1.2 (CRLF lines, an octave prefix on
// every note so that no reader's idea of a default octave matters).
std::string WriteIMelody(const Melody& melody, std::size_t track, ConversionReport& report);

}  // namespace brimolet
