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
// The outputs of text alone (this header, no Qt) and those that draw or
// play (Exporters.h) live apart, so that a text conversion loads neither Qt
// nor the synthesizer. Adding an output type: write its exporter in a file of
// its own, declare it here (text) or in Exporters.h, add a row to
// OutputTypes() in AllOutputTypes.cpp and to TextOutputTypes() in
// OutputTypes.cpp (without an exporter when it draws or plays), and the file
// to CMakeLists.txt.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/SongFormats.h"
#include "paper/PaperItems.h"
#include "song/AtomicOutput.h"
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
    // Told the part done, 0 to 1, now and then while an export works (the
    // window's progress bar): the seconds of sound rendered, or a picture's
    // pages laid out and written (PDF, SVG, PNG). It may throw to stop the
    // export, which then writes nothing.
    std::function<void(double)> Progress;
    // Tell Progress, if any, how far a picture is: the paper's systems laid
    // out take the first LayoutShare of the bar, the pages written the rest
    // (all of it for a picture that is not laid out for paper).
    static constexpr double LayoutShare = 0.3;
    void SystemsLaidOut(std::size_t done, std::size_t systems) const;
    void PagesWritten(std::size_t written, std::size_t pages, bool laidOut) const;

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

// Every output type, sorted by extension, each with its exporter
// (AllOutputTypes.cpp: links Qt, the synthesizer and the encoders).
std::span<const OutputType> OutputTypes();

// The same extensions in the same order, where only the outputs of text have
// an exporter: the table of the converter that starts small.
std::span<const OutputType> TextOutputTypes();

// The row of an extension (without the dot, any case) in types; null when none.
const OutputType* FindOutputType(std::span<const OutputType> types, std::string_view extension);

// The exporters of text.
void ExportIMelody(const Song& song, const ConvertOptions& options);    // OUT.imy (iMelody 1.2, one track)
void ExportJsonLines(const Song& song, const ConvertOptions& options);  // OUT.jsonl
void ExportMidi(const Song& song, const ConvertOptions& options);       // OUT.mid
void ExportMusicXml(const Song& song, const ConvertOptions& options);   // OUT.musicxml
void ExportRtttl(const Song& song, const ConvertOptions& options);      // OUT.rtttl (one track)
void ExportSng(const Song& song, const ConvertOptions& options);        // OUT.sng

}  // namespace brimolet
