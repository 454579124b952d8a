// RTTTL ringtones: "name:d=4,o=6,b=63:8c#.7,4p,...", in and out.
#pragma once

#include <string>
#include <string_view>

#include "formats/Melody.h"

namespace brimolet {

// One track: the name, the d=, o= and b= defaults, durations 1 to 32 with
// dots, octaves, sharps and pauses. Throws BrimoletError with the line and
// column of the fault.
Melody ReadRtttl(std::string_view text, ConversionReport& report);

// Track `track` of melody as RTTTL: the song's name, its tempo as the nearest
// of the b= tempos players know (25 to 900, a change reported), the
// most common duration and octave as defaults. What RTTTL cannot hold (triplets,
// notes beyond one duration, keys outside octaves 4 to 7) goes to report.
std::string WriteRtttl(const Melody& melody, std::size_t track, ConversionReport& report);

}  // namespace brimolet
