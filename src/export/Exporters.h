// Output types of brimolet-convert: `brimolet-convert SONG -o OUT.EXT [options]`.
//
// The converter parses the common options into ConvertOptions, reads the
// song once (a song that does not read fails before any exporter runs) and
// calls the exporter of the output file's extension (without the dot,
// compared without regard to case) from the table that OutputTypes()
// returns; an unknown extension is a usage error naming the table's
// extensions. An exporter takes the song and the options, writes
// options.OutputPath through WriteWhole or WriteBytesWhole (AtomicOutput.h,
// with options.SongPath to keep) and throws BrimoletError on any failure: the
// converter prints the message on standard error and exits 1. Exporters keep
// no state of their own between calls, so songs may be exported on several
// threads at once.
//
// Every file a conversion writes is known before it starts: an exporter that
// writes more than options.OutputPath (the PNG export's pages) has a lister
// in its row, which says what it will write and remove (OutputFiles,
// AtomicOutput.h) and throws BrimoletError when one of those files belongs
// to something else; its exporter writes exactly those files.
//
// Adding an output type: write its exporter in a file of its own, declare it
// below, add a row to the table in OutputTypes.cpp and the file to
// CMakeLists.txt.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "song/AtomicOutput.h"
#include "paper/PaperItems.h"
#include "score/ScoreRenderer.h"
#include "formats/SongFormats.h"
#include "song/Song.h"
#include "song/SongLoader.h"

namespace brimolet {

struct ConvertOptions {
    std::string SongPath;
    std::string OutputPath;
    int Instrument = 0;          // --instrument: General MIDI program, 0..127
    int Volume = DefaultVolume;  // --volume: base velocity, already clamped to MinVolume..MaxVolume
    // --tracks: entry t is true when track t + 1 was listed. Unset: every
    // track that holds notes is played.
    std::optional<std::array<bool, TrackCount>> Tracks;
    std::string SoundFont;            // --soundfont: empty means the usual search
    PaperSize Paper = PaperSize::A4;  // --paper: the page of .pdf and .svg
    int Scale = 1;                    // --scale: pixels of the .png per pixel of the score, 1 or 2
    ReadOptions Read;                 // --tune: which tune of an ABC file
    // Where an exporter says what its output could not keep (standard error).
    std::ostream* Err = nullptr;
    // A progress bar on a terminal for a long audio song; off in a batch,
    // which draws its own.
    bool SongProgress = true;

    // Whether track t (0..8) is played: its switch is checked. A track that
    // is not played but holds notes keeps its switch enabled.
    bool IsTrackPlayed(int track, const TrackStore& song) const;
};

using ExportFunction = void (*)(const Song& song, const ConvertOptions& options);
using ListFunction = OutputFiles (*)(const Song& song, const ConvertOptions& options);

struct OutputType {
    std::string_view Extension;  // lower case, without the dot
    ExportFunction Export;
    ListFunction List = nullptr;  // null: the export writes options.OutputPath alone
    bool Draws = false;           // draws text and pictures: needs the graphical application
};

// The files the export of `type` writes for options, and those it removes.
OutputFiles ListOutputFiles(const OutputType& type, const Song& song, const ConvertOptions& options);

// The converter's output types, sorted by extension.
std::span<const OutputType> OutputTypes();

// The row of an extension (without the dot, any case) in types; null when none.
const OutputType* FindOutputType(std::span<const OutputType> types, std::string_view extension);

// The exporters of the table.
void ExportFlac(const Song& song, const ConvertOptions& options);       // OUT.flac
void ExportIMelody(const Song& song, const ConvertOptions& options);    // OUT.imy (iMelody 1.2, one track)
void ExportJsonLines(const Song& song, const ConvertOptions& options);  // OUT.jsonl
void ExportMidi(const Song& song, const ConvertOptions& options);       // OUT.mid
void ExportMp3(const Song& song, const ConvertOptions& options);        // OUT.mp3
void ExportMusicXml(const Song& song, const ConvertOptions& options);   // OUT.musicxml
void ExportMxl(const Song& song, const ConvertOptions& options);        // OUT.mxl (compressed MusicXML)
void ExportOgg(const Song& song, const ConvertOptions& options);        // OUT.ogg (Vorbis)
void ExportPdf(const Song& song, const ConvertOptions& options);        // OUT.pdf (the score on paper)
void ExportPng(const Song& song, const ConvertOptions& options);        // OUT.png
void ExportRtttl(const Song& song, const ConvertOptions& options);      // OUT.rtttl (one track)
void ExportSng(const Song& song, const ConvertOptions& options);        // OUT.sng
void ExportSvg(const Song& song, const ConvertOptions& options);        // OUT.svg (the pages of the score on paper)
void ExportWav(const Song& song, const ConvertOptions& options);        // OUT.wav

OutputFiles ListPngFiles(const Song& song, const ConvertOptions& options);  // OUT.png or OUT-1.png, OUT-2.png, ...
OutputFiles ListSvgFiles(const Song& song, const ConvertOptions& options);  // OUT.svg or OUT-1.svg, OUT-2.svg, ...

// Every output holds to one rule: a song whose score cannot be drawn (a
// duration without a glyph, such as the fifths that MusicXML writes as
// tuplets) still plays. Only what draws the score refuses it: --check, as
// opening it in the window does, and the pictures of the score, through
// DrawScore.

// The song's switches as the window sets them when it opens the song:
// checked where a track holds notes.
CheckedTracks CheckedSwitches(const Song& song);

// Draws the score of song; a duration without a glyph throws BrimoletError
// at its note's place in songPath.
void DrawScore(const Song& song, const CheckedTracks& checked, ScoreSurface& surface, const std::string& songPath);

}  // namespace brimolet
