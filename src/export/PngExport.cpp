// OUT.png: the score picture, 380 pixels high and as wide as the song; the
// tracks left out of --tracks greyed. Wider than 30000 pixels it is written
// as OUT-1.png, OUT-2.png, ... Each page is marked as a page of OUT.png, so
// that exporting OUT.png again replaces its own pages, removes those the new
// score no longer has and refuses to overwrite a file that is no page of it.
// A render error writes nothing. --scale 2 writes the score as a screen of
// two device pixels per pixel shows it, twice as wide and high (pages then
// hold half as much of it).
#include "song/AtomicOutput.h"
#include "export/Exporters.h"
#include "export/GuiApplication.h"
#include "score/ScoreExport.h"
#include "score/ScoreRenderer.h"

namespace brimolet {

namespace {

struct DrawnScore {
    ScoreSurface Surface;
    OutputFiles Files;
};

DrawnScore Draw(const Song& song, const ConvertOptions& options) {
    CheckedTracks checked{};
    for (int track = 0; track < TrackCount; ++track) checked[track] = options.IsTrackPlayed(track, song);
    EnsureGuiApplication();
    DrawnScore drawn;
    DrawScore(song, checked, drawn.Surface, options.SongPath);
    ScorePageFiles pages = PlanScorePages(options.OutputPath, drawn.Surface.Width(), options.Scale);
    drawn.Files = {std::move(pages.Pages), std::move(pages.Stale)};
    return drawn;
}

}  // namespace

OutputFiles ListPngFiles(const Song& song, const ConvertOptions& options) { return Draw(song, options).Files; }

void ExportPng(const Song& song, const ConvertOptions& options) {
    const DrawnScore drawn = Draw(song, options);
    // Every page or none: a failure leaves the pages of an earlier export as they were.
    WriteWhole(
        drawn.Files,
        [&](const std::vector<std::string>& pages) {
            WriteScorePages(drawn.Surface, pages, options.OutputPath, options.Scale,
                            [&](std::size_t written, std::size_t total) { options.PagesWritten(written, total, false); });
        },
        options.SongPath);
}

}  // namespace brimolet
