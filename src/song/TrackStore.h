// The tracks of a song: nine tracks of timed MIDI events, each carrying the
// data needed to draw its note. A value: cheap to copy, owned by whoever read
// it (see Song.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "notation/NoteValue.h"

namespace brimolet {

inline constexpr int TrackCount = 9;
inline constexpr int EventCapacity = 65536;

// NoteIndex values that are not rows of NoteNames.
inline constexpr std::int32_t RestNoteIndex = 255;
inline constexpr std::int32_t UnknownNoteIndex = 254;

// The note value as written: up to three single-byte characters, kept in
// place so that building a record never allocates.
struct DurationChars {
    std::array<char, 3> Chars{};
    std::uint8_t Length = 0;

    std::string_view View() const { return {Chars.data(), Length}; }
    void Assign(std::string_view text);  // keeps at most the first 3 characters
    friend bool operator==(const DurationChars& a, const DurationChars& b) { return a.View() == b.View(); }
};

// Times, not pixels: the screen score works out where a note stands from its
// start time (score/ScoreColumns.h).
struct NoteEvent {
    std::uint32_t Message = 0;     // packed MIDI short message, sent unchanged
    std::int32_t NoteIndex = 0;    // row of NoteNames, RestNoteIndex or UnknownNoteIndex
    double StartTime = 0.0;        // ms from the start of the song
    std::int32_t OctaveShift = 0;  // -2..+2
    DurationChars DurationText;    // duration number as written plus the 7th token character
    notation::NoteValue Value;     // the same as an exact value, stored once by the reader
    std::int32_t Track = 0;        // 0..8, also the MIDI channel
    bool IsNoteOn = false;
    bool Tied = false;
    bool TiedIn = false;
    std::int32_t Index = 0;  // own slot in the track
};

// A rest or an unrecognised name: its pair of records makes no sound.
inline bool IsSilentRecord(const NoteEvent& event) {
    return event.NoteIndex == RestNoteIndex || event.NoteIndex == UnknownNoteIndex;
}

struct Track {
    // At most EventCapacity records, note-on and note-off pairs in increasing
    // StartTime order; record i has Index i.
    std::vector<NoteEvent> Events;
    double TrackTime = 0.0;  // the end of the track's last note: where the next one starts

    std::int32_t EventCount() const { return static_cast<std::int32_t>(Events.size()); }
    void Reset() {
        Events.clear();
        TrackTime = 0.0;
    }
};

// The nine tracks. Where playback stands in them belongs to the player.
struct TrackStore {
    std::array<Track, TrackCount> Tracks;
};

inline constexpr std::array<std::string_view, 12> NoteNames = {"A ", "A#", "B ", "C ", "C#", "D ",
                                                               "D#", "E ", "F ", "F#", "G ", "G#"};
inline constexpr std::array<int, 12> NoteKeys = {69, 70, 71, 60, 61, 62, 63, 64, 65, 66, 67, 68};

}  // namespace brimolet
