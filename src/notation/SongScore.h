// The notation model of a song's tracks: each track that holds notes is a
// voice of the notes' exact values as the reader stored them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "notation/Score.h"
#include "song/TrackStore.h"

namespace brimolet {
struct Song;
}

namespace brimolet::notation {

struct ScoreRequest {
    int BeatsPerBar = 4;
    int BeatUnit = 4;
    std::optional<KeySignature> Key;  // none: found from the pitches
    std::array<bool, TrackCount> Written{true, true, true, true, true, true, true, true, true};
};

// The voices of the written tracks that hold records, in track order; a
// name that is no note becomes a rest. Each note lasts its written value;
// one read at another speed than the song's first note (a later header)
// lasts the value that sounds as long at that first speed. *quarterMs gets
// the first note's quarter note in ms (0 without notes). Throws
// BrimoletError for a record without a value (one no reader made).
std::vector<Voice> VoicesOfTracks(const TrackStore& store, const std::array<bool, TrackCount>& written,
                                  double* quarterMs = nullptr);

// The model of those voices in the request's meter and key.
Score ScoreOfTracks(const TrackStore& store, const ScoreRequest& request);

// The same for a loaded song: its Rhythm (4/4 without one) and its key.
Score ScoreOfSong(const Song& song);

}  // namespace brimolet::notation
