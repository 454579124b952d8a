// ABC tunes (the 2.1 standard's tune header and body) read into a melody:
// each voice (V:) becomes tracks, chords split with the highest note first;
// note lengths under L:, broken rhythm, tuplets and ties; accidentals under
// the key (K:, with its mode) and the bar's rule; repeats and first and
// second endings played out; the first tempo (Q:) and meter (M:), the
// title (T:) as the name.
#pragma once

#include <string_view>

#include "formats/TimedNotes.h"

namespace brimolet {

// The tune whose X: number is `tune`, or the file's first tune for 0.
// Throws BrimoletError at the line and column of what does not read.
Melody ReadAbc(std::string_view text, ConversionReport& report, int tune = 0, int maxVoices = 9);

}  // namespace brimolet
