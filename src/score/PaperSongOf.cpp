#include "score/PaperSongOf.h"

#include <algorithm>

#include "score/NoteLayout.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// Grid units of the glyphs of DurationGlyphs (index = glyph).
constexpr std::array<int, 10> UnitsOfGlyph = {0, 96, 48, 72, 24, 36, 12, 18, 8, 6};

}  // namespace

PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played) {
    PaperSong song;
    song.Name = std::move(name);
    song.BeatsPerBar = beatsPerBar;
    song.BeatUnit = beatUnit;
    song.TrackNames = trackNames;
    song.Played = played;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        song.Records[static_cast<std::size_t>(t)] =
            std::span<const NoteEvent>(track.Events.data(), track.Events.size());
        if (!played[static_cast<std::size_t>(t)]) continue;
        std::vector<int>& values = song.Values[static_cast<std::size_t>(t)];
        values.reserve(track.Events.size() / 2);
        for (std::size_t i = 0; i < track.Events.size(); i += 2) {
            const NoteEvent& on = track.Events[i];
            // The window's score fails on a duration without a glyph: so does the page.
            try {
                RecordGlyph(on);
            } catch (const BrimoletError& error) {
                throw ExplainNoGlyph(error, on, t);
            }
            values.push_back(UnitsOfGlyph[static_cast<std::size_t>(std::clamp(NoteGlyphOf(on), 0, 9))]);
        }
    }
    return song;
}

}  // namespace brimolet
