// The notes of a melody read from a score format, for the readers' tests:
// each track's notes at their starts, in units, keys by track.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

#include "formats/Melody.h"
#include "song/BrimoletError.h"

namespace brimolet {

struct PlacedNote {
    std::int64_t Start, Length;
    int Key;
    friend bool operator==(const PlacedNote&, const PlacedNote&) = default;
    friend bool operator<(const PlacedNote& a, const PlacedNote& b) {
        return std::tie(a.Start, a.Key, a.Length) < std::tie(b.Start, b.Key, b.Length);
    }
    friend std::ostream& operator<<(std::ostream& out, const PlacedNote& n) {
        return out << "{" << n.Start << ", " << n.Length << ", " << n.Key << "}";
    }
};

inline std::vector<PlacedNote> TrackNotes(const MelodyTrack& track) {
    std::vector<PlacedNote> notes;
    std::int64_t at = 0;
    for (const MelodyNote& note : track.Notes) {
        if (!note.IsRest()) notes.push_back({at, note.Length, note.Key});
        at += note.Length;
    }
    return notes;
}

// Every track's notes together, in order of start and key.
inline std::vector<PlacedNote> AllNotes(const Melody& melody) {
    std::vector<PlacedNote> notes;
    for (const MelodyTrack& track : melody.Tracks) {
        const std::vector<PlacedNote> some = TrackNotes(track);
        notes.insert(notes.end(), some.begin(), some.end());
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

inline std::vector<int> Keys(const MelodyTrack& track) {
    std::vector<int> keys;
    for (const PlacedNote& note : TrackNotes(track)) keys.push_back(note.Key);
    return keys;
}

// A fault of a reader: its message and place.
struct Fault {
    const char* Text;
    int Line, Column;
    const char* Message;
};

template <typename Read>
void ExpectFault(Read read, const Fault& fault) {
    try {
        read(fault.Text);
        ADD_FAILURE() << fault.Text << ": no error";
    } catch (const BrimoletError& e) {
        EXPECT_EQ(e.what(), std::string(fault.Message)) << fault.Text;
        EXPECT_EQ(e.Where().Line, fault.Line) << fault.Text;
        EXPECT_EQ(e.Where().Column, fault.Column) << fault.Text;
    }
}

}  // namespace brimolet
