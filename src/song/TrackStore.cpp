/*
 * Cuts a duration text to the three characters its record holds and zeroes the places left over.
 */
#include "song/TrackStore.h"

#include <algorithm>

namespace brimolet {

void DurationChars::Assign(std::string_view text) {
    Length = static_cast<std::uint8_t>(std::min(text.size(), Chars.size()));
    std::copy_n(text.begin(), Length, Chars.begin());
    std::fill(Chars.begin() + Length, Chars.end(), '\0');
}

}  // namespace brimolet
