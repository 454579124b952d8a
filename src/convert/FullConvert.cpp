// The whole converter in one process: every output type and --check, which
// draw the score and play through the synthesizer.
#include "convert/Convert.h"

#include "export/Exporters.h"
#include "export/GuiApplication.h"
#include "formats/SongFormats.h"

namespace brimolet {

namespace {

// The song as the window sees it: opening it draws the score, whose errors
// (a duration without a glyph) fail the song as they do there, and replace
// an error of the reading.
void CheckSong(const std::string& path, const ReadOptions& read, ConversionReport& report) {
    const Song song = LoadAnySong(path, DefaultVolume, {}, &report, read);
    ScoreSurface surface;
    DrawScore(song, CheckedSwitches(song), surface, {});
    if (song.Error) throw *song.Error;
}

}  // namespace

ConvertSetup FullConvertSetup(std::span<const OutputType> types) {
    ConvertSetup setup;
    setup.Types = types.empty() ? OutputTypes() : types;
    setup.Check = &CheckSong;
    setup.PrepareDrawing = [] { EnsureGuiApplication(); };
    return setup;
}

int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunConvert(arguments, out, err, FullConvertSetup());
}

}  // namespace brimolet
