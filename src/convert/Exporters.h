// Output types of brimolet-convert: `brimolet-convert SONG -o OUT.EXT [options]`.
//
// Adding an output type takes one .cpp file dropped into src/convert/, which
// the converter's build globs; nothing else is edited. The file registers a
// function for its extension with a static ExporterRegistrar:
//
//     namespace {
//     void ExportMidi(const brimolet::ConvertOptions& options) { ... }
//     const brimolet::ExporterRegistrar registrar("mid", &ExportMidi);
//     }
//
// The converter parses the common options into ConvertOptions and calls the
// exporter registered for the output file's extension (without the dot,
// compared without regard to case); an unknown extension is a usage error
// naming the registered ones. The exporter loads the song itself, with
// LoadSongForExport or with LoadSong and a SongWindow of its own (one that
// draws in RenderScore, say), writes options.OutputPath and throws
// BrimoletError on any failure: the converter prints the message on standard
// error and exits 1.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song/SongLoader.h"
#include "song/TrackStore.h"

namespace brimolet {

struct ConvertOptions {
    std::string SongPath;
    std::string OutputPath;
    int Instrument = 0;  // --instrument: General MIDI program, 0..127
    int Volume = 50;     // --volume: base velocity, already clamped to 25..200 like the volume control
    // --tracks: entry t is true when track t + 1 was listed. Unset: every
    // track that holds notes is played.
    std::optional<std::array<bool, TrackCount>> Tracks;
    std::string SoundFont;  // --soundfont: empty means the usual search

    // Whether track t (0..8) is played: its switch is checked. A track that
    // is not played but holds notes keeps its switch enabled.
    bool IsTrackPlayed(int track, const TrackStore& store = TheTrackStore()) const;
};

using ExportFunction = void (*)(const ConvertOptions& options);

class ExporterRegistrar {
public:
    ExporterRegistrar(std::string_view extension, ExportFunction exporter);
};

// The exporter of an extension (without the dot, any case); null when none.
ExportFunction FindExporter(std::string_view extension);
// The registered extensions, lower case, sorted.
std::vector<std::string> ExporterExtensions();

// Loads options.SongPath into TheTrackStore() at options.Volume with the
// switches updated; throws BrimoletError when the song does not load.
SongState LoadSongForExport(const ConvertOptions& options);

}  // namespace brimolet
