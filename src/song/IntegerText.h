// The one whole-number conversion of song texts: Rhythm numbers, track
// numbers, V, duration numbers and the speed.
#pragma once

#include <cstdint>
#include <string_view>

namespace brimolet {

// Leading blanks, an optional sign, then decimal digits, or hexadecimal ones
// after "$", "x" or "0x" (either case), up to the end of the text. The value
// must fit a 32-bit signed integer. Anything else throws BrimoletError
// "'<text>' is not a valid integer value".
std::int32_t TextToInt(std::string_view text);

}  // namespace brimolet
