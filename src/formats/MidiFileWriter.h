// The MIDI file codec's writer (MidiFileReader.h reads): a Standard MIDI File of
// format 1, a conductor track with the song's name and tempo, then one track
// per channel in use with its program change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/TimedMessage.h"

namespace brimolet {

inline constexpr int MidiTicksPerQuarter = 480;

struct MidiFileHeader {
    std::string Name;              // track name of the conductor track
    double QuarterNoteMs = 500.0;  // the tempo
    int Program = 0;               // 0..127, on every channel in use
};

// The quarter note of a song's speed: 1350 / speed ms.
double QuarterNoteMsOfSpeed(int speed);

// Each message lands on the tick nearest its exact time at the written
// tempo. Throws BrimoletError for a message that is not a channel message
// with 7-bit data, or a song too long for the file's delta times.
std::vector<std::uint8_t> EncodeMidiFile(const std::vector<TimedMessage>& messages, const MidiFileHeader& header);

// Writes bytes to path whole; throws BrimoletError "Unable to write to %s".
void WriteBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace brimolet
