/*
 * Builds the song for the paper score from a track store: it checks the played tracks' durations
 * first, then has the notation model make the music.
 */
#include "score/PaperSongOf.h"

#include "notation/SongScore.h"
#include "score/NoteLayout.h"
#include "song/BrimoletError.h"

namespace brimolet {

PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played, std::optional<notation::KeySignature> key) {
    // The window's score fails on a duration without a glyph: so does the page.
    for (int t = 0; t < TrackCount; ++t) {
        // A duration without a glyph in an unplayed track does not stop the export.
        if (!played[static_cast<std::size_t>(t)]) continue;
        const std::vector<NoteEvent>& events = store.Tracks[static_cast<std::size_t>(t)].Events;
        for (std::size_t i = 0; i < events.size(); i += 2) try {
                // Called only for its throw; the step of 2 visits the note-ons at slots 0, 2, 4.
                RecordGlyph(events[i]);
            } catch (const BrimoletError& error) {
                throw ExplainNoGlyph(error, events[i], t);
            }
    }
    PaperSong song;
    song.Name = std::move(name);
    song.TrackNames = trackNames;
    notation::ScoreRequest request;
    request.BeatsPerBar = beatsPerBar;
    request.BeatUnit = beatUnit;
    request.Key = key;
    // The same flags as in the check above, so both cover the same tracks.
    request.Written = played;
    song.Music = notation::ScoreOfTracks(store, request);
    return song;
}

}  // namespace brimolet
