// Hand-built songs for the timeline and export tests: notes are appended to a
// track one after the other, as the reader does.
#pragma once

#include <cstdint>
#include <memory>

#include "song/TrackStore.h"

namespace brimolet::fixture {

inline std::unique_ptr<TrackStore> EmptyStore() { return std::make_unique<TrackStore>(); }

struct NoteArgs {
    int key = 60;  // 0 with noteIndex RestNoteIndex for a rest
    int velocity = 50;
    bool tied = false;
    bool tiedIn = false;
    std::int32_t noteIndex = 3;
};

// Appends the note-on/note-off pair of one note (or rest) lasting durationMs
// at the track's running time.
inline void Append(TrackStore& store, int track, double durationMs, NoteArgs note = {}) {
    Track& t = store.Tracks[track];
    const bool silent = note.noteIndex == RestNoteIndex || note.noteIndex == UnknownNoteIndex;
    const std::uint32_t key = silent ? 0u : static_cast<std::uint32_t>(note.key);
    const std::uint32_t velocity = (silent || note.tiedIn) ? 0u : static_cast<std::uint32_t>(note.velocity);
    NoteEvent on;
    on.Message = (velocity << 16) | (key << 8) | (0x90u + static_cast<std::uint32_t>(track));
    on.NoteIndex = note.noteIndex;
    on.StartTime = t.TrackTime;
    on.Track = track;
    on.IsNoteOn = true;
    on.Tied = !silent && note.tied;
    on.TiedIn = !silent && note.tiedIn;
    on.Index = t.EventCount();
    t.Events.push_back(on);
    NoteEvent off = on;
    off.Message = (key << 8) | (0x80u + static_cast<std::uint32_t>(track));
    off.StartTime = t.TrackTime + durationMs;
    off.IsNoteOn = false;
    off.Index = t.EventCount();
    t.Events.push_back(off);
    t.TrackTime += durationMs;
}

inline void AppendRest(TrackStore& store, int track, double durationMs) {
    Append(store, track, durationMs, {.key = 0, .velocity = 0, .noteIndex = RestNoteIndex});
}

}  // namespace brimolet::fixture
