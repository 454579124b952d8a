/*
 * Finds the row for an output extension and works out which files, tracks and progress values the
 * options lead to. A caller looks up the row first, then passes it on to list its files. Layout
 * and page writing share one progress bar.
 */
#include <algorithm>
#include <utility>

#include "export/OutputTypes.h"
#include "formats/SongFormats.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

// Rows without an exporter draw or play: the converter that does runs them.
constexpr OutputType Table[] = {
    {"flac", nullptr},
    {"imy", &ExportIMelody},
    {"jsonl", &ExportJsonLines},
    {"mid", &ExportMidi},
    {"mp3", nullptr},
    {"musicxml", &ExportMusicXml},
    {"mxl", nullptr},
    {"ogg", nullptr},
    {"pdf", nullptr, nullptr, true},
    {"png", nullptr, nullptr, true},
    {"rtttl", &ExportRtttl},
    {"sng", &ExportSng},
    {"svg", nullptr, nullptr, true},
    {"wav", nullptr},
};

}  // namespace

std::span<const OutputType> TextOutputTypes() { return Table; }

// The result points into the caller's table, and its Export may be null.
const OutputType* FindOutputType(std::span<const OutputType> types, std::string_view extension) {
    for (const OutputType& type : types)
        if (EqualsIgnoringCase(type.Extension, extension)) return &type;
    return nullptr;
}

OutputFiles ListOutputFiles(const OutputType& type, const Song& song, const ConvertOptions& options) {
    if (type.List) return type.List(song, options);
    return {{options.OutputPath}, {}};
}

bool ConvertOptions::IsTrackPlayed(int track, const TrackStore& song) const {
    // The range check comes first because both lookups below index by track.
    if (track < 0 || track >= TrackCount) return false;
    if (Tracks) return (*Tracks)[track];
    return song.Tracks[track].EventCount() != 0;
}

void ConvertOptions::SystemsLaidOut(std::size_t done, std::size_t systems) const {
    // 4 of 10 systems give 0.3 * 0.4 = 0.12.
    if (Progress && systems > 0) Progress(LayoutShare * static_cast<double>(done) / static_cast<double>(systems));
}

void ConvertOptions::PagesWritten(std::size_t written, std::size_t pages, bool laidOut) const {
    if (!Progress || pages == 0) return;
    const double from = laidOut ? LayoutShare : 0.0;
    // 1 of 2 pages gives 0.3 + 0.7 * 0.5 = 0.65 after a layout, 0.5 without.
    Progress(from + (1.0 - from) * static_cast<double>(written) / static_cast<double>(pages));
}

}  // namespace brimolet
