// OUT.png: the score picture, 380 pixels high and as wide as the song; the
// tracks left out of --tracks greyed. Wider than 30000 pixels it is written
// as OUT-1.png, OUT-2.png, ... A render error writes nothing.
#include "song/AtomicOutput.h"
#include "convert/Exporters.h"
#include "convert/GuiApplication.h"
#include "score/ScoreExport.h"
#include "score/ScoreRenderer.h"

namespace brimolet {

void ExportPng(const ConvertOptions& options) {
    const PlacedSong song = LoadSongWithSwitches(options);
    CheckedTracks checked{};
    for (int track = 0; track < TrackCount; ++track) checked[track] = options.IsTrackPlayed(track);
    EnsureGuiApplication();
    ScoreSurface surface;
    song.DrawScore(checked, surface, options.SongPath);
    // Every page or none: a failure leaves the pages of an earlier export as they were.
    WriteWhole(ScorePagePaths(options.OutputPath, surface.Width()),
               [&](const std::vector<std::string>& pages) { WriteScorePages(surface, pages); }, options.SongPath);
}

}  // namespace brimolet
