// Every output type with its exporter.
#include <utility>

#include "export/Exporters.h"

namespace brimolet {

namespace {

// The third member, where set, lists the files an export writes, since png and svg may write
// several. The pdf row passes nullptr there only to reach the flag after it, which the three
// outputs that draw the score set.
constexpr OutputType Table[] = {
    {"flac", &ExportFlac},
    {"imy", &ExportIMelody},
    {"jsonl", &ExportJsonLines},
    {"mid", &ExportMidi},
    {"mp3", &ExportMp3},
    {"musicxml", &ExportMusicXml},
    {"mxl", &ExportMxl},
    {"ogg", &ExportOgg},
    {"pdf", &ExportPdf, nullptr, true},
    {"png", &ExportPng, &ListPngFiles, true},
    {"rtttl", &ExportRtttl},
    {"sng", &ExportSng},
    {"svg", &ExportSvg, &ListSvgFiles, true},
    {"wav", &ExportWav},
};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const OutputType> OutputTypes() { return Table; }

CheckedTracks CheckedSwitches(const Song& song) {
    CheckedTracks checked{};
    for (int t = 0; t < TrackCount; ++t) checked[static_cast<std::size_t>(t)] = song.Switches[t].Checked;
    return checked;
}

void DrawScore(const Song& song, const CheckedTracks& checked, ScoreSurface& surface, const std::string& songPath) {
    try {
        brimolet::RenderScore(song, checked, song.BeatsPerBar.value_or(0), song.BeatUnit.value_or(0), surface);
    } catch (const NoGlyphError& e) {
        // The error knows only track and slot; Places turns them into a position, and the path is
        // added here.
        SongPosition place = song.Places.Of(e.Track, e.Slot);
        place.Song = songPath;
        throw BrimoletError(e.what(), std::move(place));
    }
}

}  // namespace brimolet
