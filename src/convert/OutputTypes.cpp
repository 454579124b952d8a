/*
 * Finds a converter output by its extension and holds the helpers that exporters share. A row's
 * lister, where it has one, names the files of an export; other rows write the output path alone.
 * Loading fills the shared track store, which drawing and the default choice of tracks then read,
 * so the load has to come first.
 */
#include <algorithm>
#include <utility>

#include "convert/Exporters.h"
#include "formats/SongFormats.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

constexpr OutputType Table[] = {
    {"flac", &ExportFlac},
    {"imy", &ExportIMelody},
    {"jsonl", &ExportJsonLines},
    {"mid", &ExportMidi},
    {"mp3", &ExportMp3},
    {"musicxml", &ExportMusicXml},
    {"mxl", &ExportMxl},
    {"ogg", &ExportOgg},
    {"pdf", &ExportPdf},
    {"png", &ExportPng, &ListPngFiles},
    {"rtttl", &ExportRtttl},
    {"sng", &ExportSng},
    {"svg", &ExportSvg, &ListSvgFiles},
    {"wav", &ExportWav},
};

}  // namespace

std::span<const OutputType> OutputTypes() { return Table; }

const OutputType* FindOutputType(std::span<const OutputType> types, std::string_view extension) {
    for (const OutputType& type : types)
        if (EqualsIgnoringCase(type.Extension, extension)) return &type;
    return nullptr;
}

OutputFiles ListOutputFiles(const OutputType& type, const ConvertOptions& options) {
    if (type.List) return type.List(options);
    return {{options.OutputPath}, {}};
}

bool ConvertOptions::IsTrackPlayed(int track, const TrackStore& store) const {
    if (track < 0 || track >= TrackCount) return false;
    // An explicit list decides even for a track without notes; the range check above keeps this
    // index inside the array.
    if (Tracks) return (*Tracks)[track];
    return store.Tracks[track].EventCount != 0;
}

void PlacedSong::DrawScore(const CheckedTracks& checked, ScoreSurface& surface, const std::string& song) const {
    try {
        brimolet::RenderScore(TheTrackStore(), checked, BeatsPerBar, BeatUnit, surface);  // not SongState's
    } catch (const NoGlyphError& e) {
        // The error names its note by track and slot; the places recorded during the load turn
        // that into a line and column.
        SongPosition place = PlaceOf(e.Track, e.Slot);
        place.Song = song;
        throw BrimoletError(e.what(), std::move(place));
    }
}

PlacedSong LoadSongWithSwitches(const ConvertOptions& options) {
    PlacedSong window;
    LoadAnySong(options.SongPath, true, options.Volume, window);
    return window;
}

}  // namespace brimolet
