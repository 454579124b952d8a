// Where each note of the tracks stands in its song file, as the reader tells
// it (SongWindow::NoteRead), so that an error found after the load (a
// duration the score has no glyph for) can say where its token is.
#pragma once

#include <utility>
#include <vector>

#include "song/BrimoletError.h"
#include "song/TrackStore.h"

namespace brimolet {

class NotePlaces {
public:
    void Record(int track, int slot, int line, int column) {
        if (track < 0 || track >= TrackCount || slot < 0) return;
        auto& places = places_[track];
        const auto note = static_cast<std::size_t>(slot / 2);
        // Slots restart at 0 when a track line empties the track.
        if (places.size() <= note) places.resize(note + 1);
        places[note] = {line, column};
    }
    // The line and column of the note whose note-on is in `slot`; line 0
    // when none was told.
    SongPosition Of(int track, int slot) const {
        if (track < 0 || track >= TrackCount || slot < 0) return {};
        const auto note = static_cast<std::size_t>(slot / 2);
        if (note >= places_[track].size()) return {};
        return {{}, places_[track][note].first, places_[track][note].second};
    }

private:
    std::vector<std::pair<int, int>> places_[TrackCount];  // by note-on slot / 2
};

}  // namespace brimolet
