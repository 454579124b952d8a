// OUT.musicxml: the score as MusicXML (formats/MusicXmlWriter).
#include "export/MusicXml.h"
#include "export/OutputTypes.h"
#include "song/AtomicOutput.h"

namespace brimolet {

std::string MusicXmlOf(const Song& song, const ConvertOptions& options) {
    MusicXmlScore score;
    if (song.Info) score.Name = song.Info->Name;
    // A song without a meter gives 0 here and for the unit below.
    score.BeatsPerBar = song.BeatsPerBar.value_or(0);
    score.BeatUnit = song.BeatUnit.value_or(0);
    score.Key = song.Key;
    score.Program = options.Instrument;
    for (int t = 0; t < TrackCount; ++t) {
        score.TrackNames[t] = song.TrackNames[t];
        // A --tracks list decides alone, so an empty track that is listed still counts as written.
        score.Written[t] = options.IsTrackPlayed(t, song);
    }
    return WriteMusicXml(song, score);
}

void ExportMusicXml(const Song& song, const ConvertOptions& options) {
    // The score is built in memory first, so a failure there leaves the output untouched.
    WriteBytesWhole(options.OutputPath, MusicXmlOf(song, options), options.SongPath);
}

}  // namespace brimolet
