// Notes at their times, as the score formats (MusicXML, ABC) read them, and
// how they become the melody's one-voice tracks: ties joined, chords and
// overlapping notes dealt out to voices with the highest note first, as for
// MIDI files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/Melody.h"
#include "song/TrackStore.h"

namespace brimolet {

// As many whole notes as a track holds notes: what starts later is cut.
inline constexpr std::int64_t MaxTime = std::int64_t{EventCapacity / 2} * UnitsPerWhole;

struct TimedNote {
    std::int64_t Start = 0;  // units
    std::int64_t End = 0;
    int Key = 0;
};

// The notes of one voice of the source (a MusicXML part's voice, an ABC
// voice), chords included.
class NoteGroup {
public:
    explicit NoteGroup(std::string name = {}) : name_(std::move(name)) {}

    // A note that starts where a tied note of the same key ends continues
    // it; tieOn ties this one (or what it continued) to the next. Notes
    // from MaxTime on are left out (no track could hold them) and counted.
    void Add(TimedNote note, bool tieOn);

    const std::string& Name() const { return name_; }
    const std::vector<TimedNote>& Notes() const { return notes_; }

private:
    std::string name_;
    std::vector<TimedNote> notes_;
    std::map<int, std::size_t> tied_;  // key -> the note that ties on
    int late_ = 0;
    friend void AddVoiceTracks(Melody&, const std::vector<NoteGroup>&, ConversionReport&, int);
};

// Each group's notes as tracks in the group's order: a note goes to the
// first of its group's voices that is free at its start, the highest of
// equal starts first; rests fill the gaps. Voices over maxVoices are left
// out; both are reported.
void AddVoiceTracks(Melody& melody, const std::vector<NoteGroup>& groups, ConversionReport& report,
                    int maxVoices = 9);

// The nearest unit to a time or length in whole notes (far beyond MaxTime
// at most, never overflowing); *exact is cleared when it lies between units.
std::int64_t UnitsOfWholes(double wholes, bool* exact = nullptr);

}  // namespace brimolet
