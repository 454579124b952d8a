// Notes at their times, as the score formats (MusicXML, ABC) and MIDI files
// read them, and how they become the melody's one-voice tracks: ties
// joined, chords and overlapping notes dealt out to voices with the highest
// note first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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
    std::int64_t Start = 0;  // units (a MIDI file's ticks until it knows its tempo)
    std::int64_t End = 0;
    int Key = 0;
    int Velocity = 0;  // what a MIDI file strikes it with; the score formats give none
};

// Deals the notes of one group (a score's voice, a MIDI file's track and
// channel) to voices as they come, in the order of their starts and the
// highest of equal starts first: a note goes to the first voice that is
// free at its start. A note's end may come later (a MIDI file's note-off);
// its voice is busy until then. Only what a song can keep is held: a voice
// dealt at or beyond the room it is given keeps none of its notes from then
// on, and a voice keeps its first `maxNotes`.
class VoiceDealer {
public:
    struct Voice {
        std::int64_t LastEnd = 0;
        bool Sounding = false;   // its last note has not ended yet
        bool Kept = true;        // false once it lay beyond the room
        std::int64_t Count = 0;  // notes dealt to it
        std::vector<TimedNote> Notes;
    };
    // Where a note went, to end it by; Voice -1: left out.
    struct Dealt {
        int Voice = -1;
        std::int64_t Slot = -1;  // its place in the voice's notes, -1 when not kept
    };
    // Far more than a song holds; notes that would need more are left out.
    static constexpr std::size_t MaxVoices = 64;

    explicit VoiceDealer(std::size_t maxNotes = std::numeric_limits<std::size_t>::max()) : maxNotes_(maxNotes) {}

    // `ended`: note.End is known. A note that ends where it starts is too
    // short for any note value and is left out; so is one over MaxVoices
    // others (counted in Crowded). `room`: the voices of this group that
    // the song still has room for.
    Dealt Deal(const TimedNote& note, bool ended, ConversionReport& report,
               int room = std::numeric_limits<int>::max());
    void End(Dealt dealt, std::int64_t end);

    std::vector<Voice>& Voices() { return voices_; }
    std::size_t VoiceCount() const { return voices_.size(); }
    std::int64_t Crowded() const { return crowded_; }
    void Clear() { voices_.clear(); }

private:
    std::size_t maxNotes_;
    std::vector<Voice> voices_;
    std::int64_t crowded_ = 0;
};

// Inline: a MIDI file's reader deals each of its notes, and the calls cost
// the reading of a large file about 8 % of its time.
inline VoiceDealer::Dealt VoiceDealer::Deal(const TimedNote& note, bool ended, ConversionReport& report, int room) {
    if (ended && note.End <= note.Start) {
        report.NoteDropped();
        return {};
    }
    auto free = std::find_if(voices_.begin(), voices_.end(),
                             [&](const Voice& v) { return !v.Sounding && v.LastEnd <= note.Start; });
    if (free == voices_.end()) {
        if (voices_.size() == MaxVoices) {
            ++crowded_;
            return {};
        }
        voices_.emplace_back();
        free = voices_.end() - 1;
    }
    if (free != voices_.begin()) report.ChordNoteSplit();
    const auto index = static_cast<int>(free - voices_.begin());
    Voice& voice = *free;
    ++voice.Count;
    voice.Sounding = !ended;
    voice.LastEnd = ended ? note.End : note.Start;
    // A voice beyond the room stays beyond it: the room only ever shrinks.
    if (voice.Kept && index >= room) {
        voice.Kept = false;
        voice.Notes = {};
    }
    Dealt dealt{index};
    if (voice.Kept && voice.Notes.size() < maxNotes_) {
        dealt.Slot = static_cast<std::int64_t>(voice.Notes.size());
        voice.Notes.push_back(note);
        if (!ended) voice.Notes.back().End = note.Start;
    }
    return dealt;
}

inline void VoiceDealer::End(Dealt dealt, std::int64_t end) {
    if (dealt.Voice < 0) return;
    Voice& voice = voices_[static_cast<std::size_t>(dealt.Voice)];
    voice.Sounding = false;
    voice.LastEnd = end;
    if (dealt.Slot >= 0 && voice.Kept) voice.Notes[static_cast<std::size_t>(dealt.Slot)].End = end;
}

// A voice's notes, in order and apart, as a track with rests between them.
// A note that starts before the previous one ends (times rounded to units)
// starts at that end instead; one left with no length is left out and
// reported.
MelodyTrack TrackOfVoice(const std::vector<TimedNote>& notes, std::string name, ConversionReport& report);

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
