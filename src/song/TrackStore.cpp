#include "song/TrackStore.h"

#include <algorithm>

namespace brimolet {

void DurationChars::Assign(std::string_view text) {
    Length = static_cast<std::uint8_t>(std::min(text.size(), Chars.size()));
    std::copy_n(text.begin(), Length, Chars.begin());
    std::fill(Chars.begin() + Length, Chars.end(), '\0');
}

TrackStore& TheTrackStore() {
    // About 33 MB: on the heap, zero-filled once, never freed, so references
    // into it stay valid until the process ends.
    static TrackStore* const store = new TrackStore();
    return *store;
}

}  // namespace brimolet
