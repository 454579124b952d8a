// Where each note of the tracks stands in its song file, as the reader found
// it, so that an error found after the reading (a duration the score has no
// glyph for) can say where its token is.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "song/BrimoletError.h"
#include "song/TrackStore.h"

namespace brimolet {

class NotePlaces {
public:
    // Where the note whose note-on is in `slot` of `track` stands.
    void Record(int track, int slot, int line, int column) {
        if (track < 0 || track >= TrackCount || slot < 0) return;
        auto& places = places_[static_cast<std::size_t>(track)];
        const auto note = static_cast<std::size_t>(slot / 2);
        if (places.size() <= note) places.resize(note + 1);
        places[note] = {line, column};
    }
    // A track line empties its track: its slots start again at 0.
    void Clear(int track) {
        if (track >= 0 && track < TrackCount) places_[static_cast<std::size_t>(track)].clear();
    }
    void Reserve(int track, std::size_t notes) {
        if (track >= 0 && track < TrackCount) places_[static_cast<std::size_t>(track)].reserve(notes);
    }
    // The line and column of the note whose note-on is in `slot`; line 0
    // when none was recorded.
    SongPosition Of(int track, int slot) const {
        if (track < 0 || track >= TrackCount || slot < 0) return {};
        const auto& places = places_[static_cast<std::size_t>(track)];
        const auto note = static_cast<std::size_t>(slot / 2);
        if (note >= places.size()) return {};
        return {{}, places[note].first, places[note].second};
    }

private:
    std::array<std::vector<std::pair<int, int>>, TrackCount> places_;  // by note-on slot / 2
};

}  // namespace brimolet
