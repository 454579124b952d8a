/*
 * Turns the event pairs of a song's tracks into voices of exact note lengths and hands them to
 * MakeScore with the meter and key. ScoreOfSong fills a request from the song, ScoreOfTracks runs
 * it, and VoicesOfTracks does the conversion. That conversion takes two passes: the first reads
 * lengths and a speed per note, the second rescales lengths to the first note's tempo.
 */
#include "notation/SongScore.h"

#include <cmath>
#include <string>

#include "song/BrimoletError.h"
#include "song/Song.h"

namespace brimolet::notation {

namespace {

// The reader's speed that makes a quarter note last quarterMs (1350 / speed
// ms); 0 when no whole-number speed does.
std::int64_t SpeedOf(double quarterMs) {
    // Written as a negation so that NaN gives 0 too.
    if (!(quarterMs > 0)) return 0;
    const double speed = 1350.0 / quarterMs;
    if (!(speed >= 1 && speed < 1e9)) return 0;
    const auto rounded = static_cast<std::int64_t>(std::llround(speed));
    // The tolerance is relative, absorbing rounding in the times: 225 ms gives 6, while 400 ms
    // gives 3.375 and so 0.
    return std::abs(speed - static_cast<double>(rounded)) <= 1e-9 * speed ? rounded : 0;
}

}  // namespace

std::vector<Voice> VoicesOfTracks(const TrackStore& store, const std::array<bool, TrackCount>& written,
                                  double* quarterMs) {
    std::vector<Voice> voices;
    std::vector<std::vector<std::int64_t>> speeds;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        if (!written[static_cast<std::size_t>(t)] || track.EventCount() == 0) continue;
        Voice& voice = voices.emplace_back();
        voice.Track = t;
        std::vector<std::int64_t>& speed = speeds.emplace_back();
        voice.Notes.reserve(static_cast<std::size_t>(track.EventCount() / 2));
        // Events go in pairs, on then off; an unpaired last event is skipped.
        for (int i = 0; i + 1 < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[static_cast<std::size_t>(i)];
            const NoteEvent& off = track.Events[static_cast<std::size_t>(i) + 1];
            if (!on.Value.Known())
                throw BrimoletError("A note value of track " + std::to_string(t + 1) + " is not a number");
            VoiceNote note;
            const bool isNote = on.NoteIndex >= 0 && on.NoteIndex < static_cast<int>(NoteNames.size());
            note.Key = isNote ? static_cast<int>((on.Message >> 8) & 0x7F) : -1;
            note.Length = on.Value.Whole();
            note.Source = i / 2;
            // The tie is stored on the note before; MakeScore joins the two only when their keys
            // match.
            if (isNote && on.TiedIn && !voice.Notes.empty()) voice.Notes.back().TiedToNext = true;
            voice.Notes.push_back(note);
            const double ms = (off.StartTime - on.StartTime) * static_cast<double>(note.Length.Den) /
                              (4.0 * static_cast<double>(note.Length.Num));
            speed.push_back(SpeedOf(ms));
            if (voices.size() == 1 && i == 0 && quarterMs) *quarterMs = ms;
        }
    }
    // One tempo for the whole score, the first note's.
    const std::int64_t first = speeds.empty() || speeds[0].empty() ? 0 : speeds[0][0];
    // Sounding time is kept: with a first speed of 6, an eighth at speed 3 becomes 1/8 * 6/3 =
    // 1/4. Notes without a whole-number speed keep their length, as do all notes when the first
    // has none.
    if (first > 0)
        for (std::size_t v = 0; v < voices.size(); ++v)
            for (std::size_t i = 0; i < voices[v].Notes.size(); ++i)
                if (const std::int64_t s = speeds[v][i]; s > 0 && s != first)
                    voices[v].Notes[i].Length = voices[v].Notes[i].Length * Fraction(first, s);
    return voices;
}

Score ScoreOfTracks(const TrackStore& store, const ScoreRequest& request) {
    double quarterMs = 0;
    const std::vector<Voice> voices = VoicesOfTracks(store, request.Written, &quarterMs);
    Score score = MakeScore(voices, Meter::Of(request.BeatsPerBar, request.BeatUnit), request.Key);
    // Stays 0 when no voice has a note.
    score.QuarterMs = quarterMs;
    return score;
}

Score ScoreOfSong(const Song& song) {
    ScoreRequest request;
    request.BeatsPerBar = song.BeatsPerBar.value_or(4);
    request.BeatUnit = song.BeatUnit.value_or(4);
    request.Key = song.Key;
    return ScoreOfTracks(song, request);
}

}  // namespace brimolet::notation
