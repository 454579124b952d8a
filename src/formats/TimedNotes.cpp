#include "formats/TimedNotes.h"

#include <algorithm>
#include <cmath>

namespace brimolet {

void NoteGroup::Add(TimedNote note, bool tieOn) {
    if (note.Start >= MaxTime) {
        ++late_;
        return;
    }
    note.End = std::min(note.End, MaxTime);
    const auto open = tied_.find(note.Key);
    if (open != tied_.end()) {
        TimedNote& before = notes_[open->second];
        const std::size_t index = open->second;
        tied_.erase(open);
        if (before.End == note.Start) {
            before.End = std::max(before.End, note.End);
            if (tieOn) tied_[note.Key] = index;
            return;
        }
    }
    notes_.push_back(note);
    if (tieOn) tied_[note.Key] = notes_.size() - 1;
}

namespace {

// Far more than a song holds; notes that would need more are left out.
constexpr std::size_t MaxGroupVoices = 64;

std::vector<std::vector<TimedNote>> Voices(std::vector<TimedNote> notes, ConversionReport& report) {
    std::stable_sort(notes.begin(), notes.end(), [](const TimedNote& a, const TimedNote& b) {
        return a.Start != b.Start ? a.Start < b.Start : a.Key > b.Key;
    });
    std::vector<std::vector<TimedNote>> voices;
    int crowded = 0;
    for (const TimedNote& note : notes) {
        if (note.End <= note.Start) {
            report.NoteDropped();
            continue;
        }
        auto free = std::find_if(voices.begin(), voices.end(),
                                 [&](const std::vector<TimedNote>& v) { return v.back().End <= note.Start; });
        if (free == voices.end()) {
            if (voices.size() == MaxGroupVoices) {
                ++crowded;
                continue;
            }
            voices.emplace_back();
            free = voices.end() - 1;
        }
        if (free != voices.begin()) report.ChordNoteSplit();
        free->push_back(note);
    }
    if (crowded)
        report.Note(std::to_string(crowded) + " notes sounding over " + std::to_string(MaxGroupVoices) +
                    " others of their voice left out");
    return voices;
}

}  // namespace

void AddVoiceTracks(Melody& melody, const std::vector<NoteGroup>& groups, ConversionReport& report, int maxVoices) {
    int voiceCount = 0;
    int late = 0;
    for (const NoteGroup& group : groups) {
        late += group.late_;
        for (const std::vector<TimedNote>& voice : Voices(group.Notes(), report)) {
            if (voiceCount++ >= maxVoices) {
                report.VoiceDropped(static_cast<int>(voice.size()));
                continue;
            }
            MelodyTrack track;
            track.Name = group.Name();
            std::int64_t at = 0;
            for (const TimedNote& note : voice) {
                AppendNote(track, {RestKey, note.Start - at});
                AppendNote(track, {note.Key, note.End - note.Start});
                at = note.End;
            }
            melody.Tracks.push_back(std::move(track));
        }
    }
    if (late)
        report.Note(std::to_string(late) + " notes after " + std::to_string(MaxTime / UnitsPerWhole) +
                    " whole notes left out");
}

std::int64_t UnitsOfWholes(double wholes, bool* exact) {
    const double units = wholes * UnitsPerWhole;
    constexpr double Far = 4.0 * MaxTime;
    if (!(units > -Far)) return static_cast<std::int64_t>(-Far);  // NaN too
    if (units > Far) return static_cast<std::int64_t>(Far);
    const std::int64_t nearest = std::llround(units);
    // Sums of exact note values stray from a whole unit only by rounding.
    if (exact && std::abs(units - static_cast<double>(nearest)) > 1e-6) *exact = false;
    return nearest;
}

}  // namespace brimolet
