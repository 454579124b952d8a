/*
 * Reads each track's records in pairs, a start and its end, and builds one melody track from them.
 * The length of a note comes from its written value, not from the clock; the stored times serve
 * only to find notes whose timing disagrees with the first speed. Those are counted and go to the
 * report, and a value that is no whole number of units clears ExactUnits for the whole melody.
 */
#include "formats/SongMelody.h"

#include <cmath>

#include "song/BrimoletError.h"
#include "song/IntegerText.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

// The length of a note's stored value in units, exact or nearest.
std::int64_t ValueLength(const notation::NoteValue& value, bool& exact) {
    // A record without a written value counts as a quarter and as inexact.
    if (!value.Known()) {
        exact = false;
        return UnitsPerQuarter;
    }
    const notation::Fraction whole = value.Whole();
    const std::int64_t scaled = UnitsPerWhole * whole.Num;
    exact = scaled % whole.Den == 0;
    // At least one unit, so that rounding leaves no note without a length.
    return std::max<std::int64_t>(1, std::llround(static_cast<double>(scaled) / static_cast<double>(whole.Den)));
}

}  // namespace

Melody MelodyOfSong(const SongFields& fields, const std::array<std::span<const NoteEvent>, TrackCount>& tracks,
                    ConversionReport& report) {
    Melody melody;
    melody.Name = std::string(Trim(fields.Name));
    melody.BeatsPerBar = fields.BeatsPerBar;
    melody.BeatUnit = fields.BeatUnit;
    melody.Key = fields.Key;
    int speed = 0;
    try {
        speed = TextToInt(fields.Speed);
    } catch (const BrimoletError&) {}
    // Speed 3 gives quarters of 450 ms. Text that does not parse, or a speed of zero or less,
    // leaves the melody's own QuarterMs, which also avoids dividing by zero.
    if (speed > 0) melody.QuarterMs = 1350.0 / speed;
    const double msPerUnit = melody.QuarterMs / UnitsPerQuarter;

    int otherSpeed = 0;
    // Each place is a sum of the stored values: exact while each value is a
    // whole number of units, so the song text written again keeps them.
    melody.ExactUnits = true;
    for (int t = 0; t < TrackCount; ++t) {
        MelodyTrack& track = melody.Tracks.emplace_back();
        track.Name = fields.TrackNames[static_cast<std::size_t>(t)];
        bool velocityKnown = false;
        const std::span<const NoteEvent> records = tracks[static_cast<std::size_t>(t)];
        // A last record without a partner is passed over.
        for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
            const NoteEvent& on = records[i];
            const NoteEvent& off = records[i + 1];
            bool exact = true;
            const std::int64_t length = ValueLength(on.Value, exact);
            if (!exact) melody.ExactUnits = false;
            const double ms = off.StartTime - on.StartTime;
            // The tolerance is a millionth of the duration. If the first speed is 3, a quarter
            // stored as 225 ms instead of 450 counts as another speed; an inexact value is
            // reported as moved by the difference.
            if (std::abs(ms - static_cast<double>(length) * msPerUnit) > 1e-6 * std::max(1.0, ms)) {
                if (exact) ++otherSpeed;
                else report.NoteMoved(std::abs(ms - static_cast<double>(length) * msPerUnit));
            }
            const bool isNote = on.NoteIndex >= 0 && on.NoteIndex < 12;
            if (!isNote) {
                if (on.NoteIndex != RestNoteIndex) report.Note("note names that are no notes written as rests");
                AppendNote(track, {RestKey, length});
                continue;
            }
            const int key = static_cast<int>((on.Message >> 8) & 0x7F);
            // A tie lengthens the track's last entry only if that has the same key; after a rest
            // or another key the note starts anew.
            if (on.TiedIn && !track.Notes.empty() && track.Notes.back().Key == key) {
                track.Notes.back().Length += length;
                continue;
            }
            if (!velocityKnown) {
                // The first note sets the track's velocity, as an offset from the base: struck at
                // 70 with volume 50, it gives 20.
                track.Velocity = static_cast<int>((on.Message >> 16) & 0x7F) - fields.Volume;
                velocityKnown = true;
            }
            track.Notes.push_back({key, length});
        }
    }
    if (otherSpeed)
        report.Note("speed changes dropped: " + std::to_string(otherSpeed) + " notes and rests keep the first speed");
    return melody;
}

}  // namespace brimolet
