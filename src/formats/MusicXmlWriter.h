// The song as a MusicXML score (partwise, version 3.1) that notation
// programs open, written from the notation model: one part per written
// track, in measures of the song's time signature, with its key, tempo and
// name, every pitch spelled in the key, beams, ties and tuplets.
// Standard C++ only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "notation/KeySignature.h"
#include "song/TrackStore.h"

namespace brimolet {

struct MusicXmlScore {
    std::string Name;  // the song's name, bytes as in the file
    int BeatsPerBar = 4;
    int BeatUnit = 4;
    std::optional<notation::KeySignature> Key;       // none: the key the pitches imply
    std::array<std::string, TrackCount> TrackNames;  // empty: "Track n"
    std::array<bool, TrackCount> Written{};          // the tracks to write; those without notes are left out
    int Program = 0;                                 // General MIDI program 0..127 of every part
};

// The score's XML. The score has one tempo, that of its first note; a note
// read at another speed (after a later header, or a track under a header
// of its own) is written with the value that lasts as long at that tempo,
// so that every note sounds when the song plays it. A song without a note
// to write is one part of one measure of rest. A time signature without a
// beat (0/4, 4/0) is written as 4/4. Throws BrimoletError when the song's
// values need more than 2^20 ticks per whole note (a mix of many odd note
// numbers) or a value below a 1024th.
std::string WriteMusicXml(const TrackStore& store, const MusicXmlScore& score);

}  // namespace brimolet
