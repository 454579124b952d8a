/*
 * Turns notes that may overlap into tracks that sound one note at a time. NoteGroup joins ties
 * while a reader adds its notes; AddVoiceTracks then sorts each group, deals it to voices and lays
 * each voice out with rests in the gaps.
 */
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
        // Units 0 to 10 tied, then 10 to 25 on the same key, become one note from 0 to 25. If the
        // starts do not meet, the tie is already erased and the new note stands alone.
        if (before.End == note.Start) {
            before.End = std::max(before.End, note.End);
            if (tieOn) tied_[note.Key] = index;
            return;
        }
    }
    notes_.push_back(note);
    if (tieOn) tied_[note.Key] = notes_.size() - 1;
}

MelodyTrack TrackOfVoice(const std::vector<TimedNote>& notes, std::string name, ConversionReport& report) {
    MelodyTrack track;
    track.Name = std::move(name);
    std::int64_t at = 0;
    for (const TimedNote& note : notes) {
        // With at at 10, a note from 8 to 14 starts at 10 and keeps 4 units; one from 8 to 10 has
        // nothing left.
        const std::int64_t start = std::max(at, note.Start);
        AppendNote(track, {RestKey, start - at});
        if (note.End > start) {
            AppendNote(track, {note.Key, note.End - start});
            at = note.End;
        } else {
            report.NoteDropped();
            // The rest up to start is already in the track, so the position moves on even though
            // the note is dropped.
            at = start;
        }
    }
    return track;
}

namespace {

std::vector<VoiceDealer::Voice> Voices(std::vector<TimedNote> notes, ConversionReport& report) {
    // Deal relies on this order to find free voices; the stable sort keeps notes of equal start
    // and key as they came.
    std::stable_sort(notes.begin(), notes.end(), [](const TimedNote& a, const TimedNote& b) {
        return a.Start != b.Start ? a.Start < b.Start : a.Key > b.Key;
    });
    VoiceDealer dealer;
    for (const TimedNote& note : notes) dealer.Deal(note, true, report);
    if (const std::int64_t crowded = dealer.Crowded())
        report.Note(std::to_string(crowded) + " notes sounding over " + std::to_string(VoiceDealer::MaxVoices) +
                    " others of their voice left out");
    // Voices() returns a reference, so without the move every note would be copied.
    return std::move(dealer.Voices());
}

}  // namespace

void AddVoiceTracks(Melody& melody, const std::vector<NoteGroup>& groups, ConversionReport& report, int maxVoices) {
    int voiceCount = 0;
    int late = 0;
    for (const NoteGroup& group : groups) {
        late += group.late_;
        for (const VoiceDealer::Voice& voice : Voices(group.Notes(), report)) {
            // The count runs across all groups: with room for 4, two groups of three voices lose
            // the second group's last two.
            if (voiceCount++ >= maxVoices) {
                report.VoiceDropped(static_cast<int>(voice.Count));
                continue;
            }
            melody.Tracks.push_back(TrackOfVoice(voice.Notes, group.Name(), report));
        }
    }
    if (late)
        report.Note(std::to_string(late) + " notes after " + std::to_string(MaxTime / UnitsPerWhole) +
                    " whole notes left out");
}

std::int64_t UnitsOfWholes(double wholes, bool* exact) {
    const double units = wholes * UnitsPerWhole;
    // Bounds the value before llround, whose result is unspecified outside 64 bits; a time cut to
    // this limit still lies past MaxTime.
    constexpr double Far = 4.0 * MaxTime;
    if (!(units > -Far)) return static_cast<std::int64_t>(-Far);  // NaN too
    if (units > Far) return static_cast<std::int64_t>(Far);
    const std::int64_t nearest = std::llround(units);
    // Sums of exact note values stray from a whole unit only by rounding.
    if (exact && std::abs(units - static_cast<double>(nearest)) > 1e-6) *exact = false;
    return nearest;
}

}  // namespace brimolet
