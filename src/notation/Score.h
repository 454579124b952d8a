// The notation model: a song's voices as measures of written notes and
// rests, with ties, tuplets, beams, stems, the key and every pitch spelled.
// Paper, SVG and MusicXML all draw or write this; none of them works a
// note value out again. Layout (where a symbol stands on a page) is not
// here: the model says what is written, in order, and how long it lasts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "notation/Fraction.h"
#include "notation/KeySignature.h"
#include "notation/Meter.h"
#include "notation/Spelling.h"

namespace brimolet::notation {

// One note or rest of a voice as the model takes it: they follow each
// other without gaps.
struct VoiceNote {
    int Key = -1;              // MIDI key 0..127; -1 a rest
    Fraction Length;           // whole notes as it sounds, above 0
    bool TiedToNext = false;   // the next note, of the same key, continues it
    int Source = -1;           // the caller's index of it (for a song: the note's record pair)
};

struct Voice {
    int Track = 0;  // whose voice: the song's track index
    std::vector<VoiceNote> Notes;
};

enum class Clef : std::uint8_t { Treble, Bass };
enum class Accidental : std::uint8_t { None, DoubleFlat, Flat, Natural, Sharp, DoubleSharp };
enum class StemDirection : std::uint8_t { Up, Down };

// One written note or rest: a plain value (2^-Type of a whole note, with
// its dots), in a tuplet or not. A voice note that crosses a bar line, or
// that no single value shows, becomes several symbols tied together.
struct Symbol {
    Fraction Start;   // whole notes from the start of the song
    Fraction Length;  // as it sounds (a tuplet's notes are shorter than shown)
    int Type = 2;     // 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th ... 10 1024th; -1 breve, -2 long
    int Dots = 0;
    bool Rest = true;
    // A rest that fills its measure: written as the whole-bar rest (a
    // whole rest in the middle of the bar) whatever the meter.
    bool WholeBarRest = false;
    SpelledPitch Pitch;                    // notes only
    Accidental Shown = Accidental::None;   // the accidental written before it, by the bar's rule
    bool TieStart = false;                 // tied to the next symbol of the voice
    bool TieStop = false;                  // continues the symbol before
    int Tuplet = -1;                       // index into its measure's Tuplets
    int Beam = -1;                         // index into its measure's Beams; -1: a lone note (a flag when Type >= 3)
    StemDirection Stem = StemDirection::Up;  // its beam's when beamed
    int Source = -1;                       // the VoiceNote's Source (of rests one after another: the first's)
    // Beams a note of this value carries (1 eighth, 2 sixteenth ...); 0 for
    // a quarter or longer and for rests.
    int BeamCount() const { return Rest || Type < 3 ? 0 : Type - 2; }
};

// Consecutive symbols First..Last (indices in the measure) written as
// Actual in the time of Normal notes of 2^-NormalType; the number shown is
// Actual. Bracket is false when one beam joins exactly these notes.
struct Tuplet {
    int First = 0, Last = 0;
    int Actual = 3, Normal = 2;
    int NormalType = 3;
    bool Bracket = true;
};

// Consecutive notes First..Last (indices in the measure) under one beam,
// all with the one stem direction.
struct Beam {
    int First = 0, Last = 0;
    StemDirection Stem = StemDirection::Up;
};

struct Measure {
    int Number = 1;  // from 1
    Fraction Start;  // whole notes from the start of the song
    Fraction Length;
    std::vector<Symbol> Symbols;
    std::vector<Tuplet> Tuplets;
    std::vector<Beam> Beams;
};

struct Part {
    int Track = 0;
    Clef StaffClef = Clef::Treble;  // bass when most of its notes lie below A3
    std::vector<Measure> Measures;
};

struct Score {
    Meter Time;
    KeySignature Key;
    bool KeyFound = false;  // found from the pitches, not given
    // Every part has the same number of measures, the last filled with rests.
    std::vector<Part> Parts;
    Fraction Length;  // of the measures together
    double QuarterMs = 0;  // the tempo of the first note (0 when unknown); set by ScoreOfSong
};

// The key the voices' pitches imply, weighted by how long each sounds.
KeySignature KeyOfVoices(const std::vector<Voice>& voices);

// The model of the voices in the meter: measures, values, ties, tuplets,
// rests by the meter's divisions, beams by its beat groups, stems, and the
// pitches spelled in `key` (found with KeyOfVoices when none is given),
// accidentals by the bar's rule. Time and memory in proportion to the
// voices' length. Throws NotationOverflow when the values together need
// more than 2^20 parts of a whole note or a value below a 1024th.
Score MakeScore(const std::vector<Voice>& voices, Meter meter, std::optional<KeySignature> key = std::nullopt);

}  // namespace brimolet::notation
