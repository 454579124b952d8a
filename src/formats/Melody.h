// The melody that every song file format is read into and written from:
// tracks of notes and rests that follow each other without gaps, with the
// song's name, tempo and meter. Standard C++ only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notation/KeySignature.h"

namespace brimolet {

// Lengths count in 1/384 of a whole note: 32nd notes, triplets and double
// dots of every format come out whole.
inline constexpr std::int64_t UnitsPerWhole = 384;
inline constexpr std::int64_t UnitsPerQuarter = UnitsPerWhole / 4;
inline constexpr int RestKey = -1;

struct MelodyNote {
    int Key = RestKey;        // MIDI key 0..127, or RestKey
    std::int64_t Length = 0;  // units, above 0

    bool IsRest() const { return Key == RestKey; }
    friend bool operator==(const MelodyNote&, const MelodyNote&) = default;
};

struct MelodyTrack {
    std::string Name;
    int Velocity = 0;  // added to the base velocity, as a song's V
    std::vector<MelodyNote> Notes;

    bool HasNotes() const;
    std::int64_t Length() const;
};

struct Melody {
    std::string Name;
    double QuarterMs = 500.0;  // the tempo
    int BeatsPerBar = 4;
    int BeatUnit = 4;
    // Every position as the file had it, none rounded to a unit, and to be
    // kept where note values add up to it: a MIDI file's notes when each of
    // its ticks falls on a unit. Off, the song writer moves positions onto
    // sixteenths and triplets, which the score draws.
    bool ExactUnits = false;
    // The key the file names (a MIDI file's key signature, a score's); none:
    // the notation finds it from the pitches.
    std::optional<notation::KeySignature> Key;
    std::vector<MelodyTrack> Tracks;
};

// What a conversion could not keep exactly: one line per kind, in a fixed
// order. The song is still written.
class ConversionReport {
public:
    // A note whose start or end moved by that much.
    void NoteMoved(double ms);
    void NoteDropped() { ++droppedNotes_; }  // too short for any note value
    void ChordNoteSplit() { ++splitNotes_; }
    void TempoChangeDropped() { ++tempoChanges_; }
    void VoiceDropped(int notes);
    void OctaveMoved() { ++octaveMoves_; }
    void DrumNoteDropped() { ++drumNotes_; }
    void DrumNotesDropped(std::int64_t notes) { drumNotes_ += notes; }
    // A track (by its number in the output) cut where its format is full.
    void TrackCut(int number, int notes);
    void NoteRestruck() { ++restruck_; }
    // Any other kind, said once however often it is added.
    void Note(const std::string& line);

    std::vector<std::string> Lines() const;
    bool Empty() const { return Lines().empty(); }

    // The range of keys the target format holds, for the octave line.
    void SetKeyRange(int low, int high) { lowKey_ = low, highKey_ = high; }
    void SetTargetName(std::string_view name) { target_ = name; }

private:
    int movedNotes_ = 0;
    double maxMoveMs_ = 0;
    int droppedNotes_ = 0;
    int splitNotes_ = 0;
    int tempoChanges_ = 0;
    int droppedVoices_ = 0;
    int droppedVoiceNotes_ = 0;
    int octaveMoves_ = 0;
    std::int64_t drumNotes_ = 0;
    std::vector<int> cutTracks_;
    int cutAfter_ = 0;
    int restruck_ = 0;
    int lowKey_ = 0, highKey_ = 127;
    std::string target_ = "the song";
    std::vector<std::string> other_;
};

// The note values of a format, as lengths in units: splits a length into
// the fewest of them, largest first. The table is built once.
class NoteValues {
public:
    explicit NoteValues(std::vector<std::int64_t> values);
    // Empty when no sum of the values makes length.
    std::vector<std::int64_t> Split(std::int64_t length) const;
    // Whether a sum of the values makes length (0 is the empty sum).
    bool Holds(std::int64_t length) const;
    std::int64_t Smallest() const { return values_.back(); }
    // The values' greatest common divisor: every sum lies on its multiples.
    std::int64_t Grid() const { return grid_; }

private:
    std::vector<std::int64_t> values_;  // largest first
    std::int64_t grid_ = 1;
    std::vector<std::int32_t> fewest_;  // pieces for each length below the table's end; -1: none
};

// Each boundary between the notes of `track` moved to the nearest multiple
// of `grid` units; notes that shrink to nothing are left out and adjacent
// rests joined. Reports what moved at `quarterMs`.
void SnapToGrid(MelodyTrack& track, std::int64_t grid, double quarterMs, ConversionReport& report);

// The same with a grid chosen per quarter note: sixteenths, or eighth
// triplets where the boundaries in that quarter fit those better.
void SnapToBeatGrids(MelodyTrack& track, double quarterMs, ConversionReport& report);

// Keeps each boundary between the notes of `track` that lies on the grid of
// `values` with lengths around it that the values add up to, and moves the
// others as little as can be (within the smallest value) to places where
// they do: a duration that tied values make stays exact, one that none
// make (a 32nd among sixteenths) moves, and a note is left out only where
// keeping it would move its neighbours further. Reports what moved at
// `quarterMs`.
void SnapToNoteValues(MelodyTrack& track, const NoteValues& values, double quarterMs, ConversionReport& report);

// Appends a note, joining it to a rest before it when both are rests.
void AppendNote(MelodyTrack& track, MelodyNote note);

// Ends track at `length` units, shortening the note that reaches past it.
void CutTrack(MelodyTrack& track, std::int64_t length);

// Moves key by octaves into low..high; reports a move.
int FitKey(int key, int low, int high, ConversionReport& report);

}  // namespace brimolet
