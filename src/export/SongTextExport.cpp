// OUT.sng, OUT.rtttl and OUT.imy: the loaded song through the melody
// writers; what the output could not keep goes to standard error.
#include <ostream>

#include "song/AtomicOutput.h"
#include "export/OutputTypes.h"
#include "formats/SongOutput.h"

namespace brimolet {

namespace {

PlayedTracks Played(const Song& song, const ConvertOptions& options) {
    PlayedTracks played{};
    for (int t = 0; t < TrackCount; ++t) played[static_cast<std::size_t>(t)] = options.IsTrackPlayed(t, song);
    return played;
}

void Export(MelodyFormat format, const Song& song, const ConvertOptions& options) {
    const WrittenMelody written = WriteSongAs(format, song, Played(song, options), options.Volume);
    WriteBytesWhole(options.OutputPath, written.Text, options.SongPath);
    if (!options.Err) return;
    for (const std::string& line : written.Report.Lines()) *options.Err << options.OutputPath << ": " << line << '\n';
}

}  // namespace

void ExportSng(const Song& song, const ConvertOptions& options) { Export(MelodyFormat::Sng, song, options); }

void ExportRtttl(const Song& song, const ConvertOptions& options) { Export(MelodyFormat::Rtttl, song, options); }

void ExportIMelody(const Song& song, const ConvertOptions& options) { Export(MelodyFormat::IMelody, song, options); }

}  // namespace brimolet
