// A MIDI short message at its time in the song: what a pass of playback
// sends and what a MIDI file holds.
#pragma once

#include <cstdint>

namespace brimolet {

struct TimedMessage {
    double TimeMs = 0.0;  // exact StartTime of its batch
    std::uint32_t Message = 0;
    friend bool operator==(const TimedMessage&, const TimedMessage&) = default;
};

}  // namespace brimolet
