// Songs built straight into a store, as the reader would fill it.
#pragma once

#include <cstdint>
#include <memory>

#include "song/TrackStore.h"

namespace brimolet::bench {

inline void AppendNote(TrackStore& store, int track, double durationMs, int key) {
    Track& t = store.Tracks[track];
    NoteEvent on;
    on.Message = (80u << 16) | (static_cast<std::uint32_t>(key) << 8) | (0x90u + track);
    on.NoteIndex = 3;
    on.StartTime = t.TrackTime;
    on.Track = track;
    on.IsNoteOn = true;
    on.Index = t.EventCount();
    t.Events.push_back(on);
    NoteEvent off = on;
    off.Message = (static_cast<std::uint32_t>(key) << 8) | (0x80u + track);
    off.StartTime = t.TrackTime + durationMs;
    off.IsNoteOn = false;
    off.Index = t.EventCount();
    t.Events.push_back(off);
    t.TrackTime += durationMs;
}

// Speed 5: sixteenths of 67.5 ms on track 0; with triplets (eighths of
// 90 ms) on track 1 the merged gaps are uneven: 67.5, 22.5, 45, 45, 22.5, ...
inline std::unique_ptr<TrackStore> Sixteenths(double seconds, bool withTriplets) {
    auto store = std::make_unique<TrackStore>();
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; store->Tracks[0].TrackTime + 67.5 <= seconds * 1000.0; ++i) {
        AppendNote(*store, 0, 67.5, scale[i % 8]);
    }
    for (int i = 0; withTriplets && store->Tracks[1].TrackTime + 90.0 <= seconds * 1000.0; ++i) {
        AppendNote(*store, 1, 90.0, scale[(i * 3) % 8] - 12);
    }
    return store;
}

}  // namespace brimolet::bench
