// The song as a MusicXML score (partwise, version 3.1) that notation
// programs open: one part per written track, in measures of the song's time
// signature, with its tempo and name.
#pragma once

#include <array>
#include <string>

#include "song/TrackStore.h"

namespace brimolet {

struct MusicXmlScore {
    std::string Name;  // the song's name, bytes as in the file
    int BeatsPerBar = 4;
    int BeatUnit = 4;
    std::array<std::string, TrackCount> TrackNames;  // empty: "Track n"
    std::array<bool, TrackCount> Written{};          // the tracks to write; those without notes are left out
    int Program = 0;                                 // General MIDI program 0..127 of every part
};

// The score's XML. Note values come from each record's duration text (the
// number and its dot), so every duration is exact: a note that crosses a bar
// line is split and tied, a value that is no power of two (a twelfth, a
// fifth) is written in a tuplet (3:2, 5:4), and each measure adds up to the
// time signature. The score has one tempo, that of its first note; a note
// read at another speed (after a later header, or a track under a header of
// its own) is written with the value that lasts as long at that tempo, so
// that every note sounds when the song plays it. A song without a note to
// write is one part of one measure of rest.
// A time signature without a beat (0/4, 4/0) is written as 4/4. Throws
// BrimoletError when the song's values need more than 2^20 ticks per whole
// note (a mix of many odd note numbers) or a value below a 1024th.
std::string WriteMusicXml(const TrackStore& store, const MusicXmlScore& score);

// The MusicXML in a compressed .mxl container: the score as
// "score.musicxml", the container file that names it, and the MIME type.
// The same score always gives the same bytes.
std::string PackMxl(const std::string& musicXml);

}  // namespace brimolet
