// A song as one reading of its bytes gives it: the tracks, what its headers
// set, the track switches and names, where each note stands, and the error
// that stopped the reading, if any. A plain value: reading builds a new one,
// and whoever shows, plays or converts a song holds its own copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "notation/KeySignature.h"
#include "song/BrimoletError.h"
#include "song/NotePlaces.h"
#include "song/TrackStore.h"

namespace brimolet {

// The four song-info boxes as a header end sets them: the values after the
// keys' colons, untrimmed.
struct SongInfo {
    std::string Name, Rhythm, Speed, Shift;
    friend bool operator==(const SongInfo&, const SongInfo&) = default;
};

// Track switch "cb" + (track + 1).
struct TrackSwitch {
    bool Enabled = false;
    bool Checked = false;
    friend bool operator==(const TrackSwitch&, const TrackSwitch&) = default;
};

struct Song : TrackStore {
    // The boxes as the last header end of the reading set them; none when no
    // header end did (a window then keeps what it shows).
    std::optional<SongInfo> Info;
    // The first header end's values: the name and tempo that files carry.
    std::optional<SongInfo> FirstInfo;
    // The time signature from the latest Rhythm whose number converted:
    // when the second number does not, only BeatsPerBar is set.
    std::optional<std::uint8_t> BeatsPerBar;
    std::optional<std::uint8_t> BeatUnit;
    // The key the song names (a "Key:" header, such as a MIDI file's key
    // signature becomes); none when it names none and its notes tell it.
    std::optional<notation::KeySignature> Key;
    // Enabled and checked exactly when the track holds records, also after an
    // error; a window takes them when it opens a song.
    std::array<TrackSwitch, TrackCount> Switches{};
    // The name each track line gave its track: the text after "N:" up to the
    // next item with a colon, blanks kept ("N:First voice" names "First
    // voice"); empty without one.
    std::array<std::string, TrackCount> TrackNames;
    NotePlaces Places;
    // What stopped the reading, with its place; the tracks keep what was read
    // before it.
    std::optional<BrimoletError> Error;
};

}  // namespace brimolet
