// Output types of brimolet-convert: `brimolet-convert SONG -o OUT.EXT [options]`.
//
// The converter parses the common options into ConvertOptions and calls the
// exporter of the output file's extension (without the dot, compared without
// regard to case) from the table that OutputTypes() returns; an unknown
// extension is a usage error naming the table's extensions. An exporter
// loads the song itself, with LoadSongWithSwitches or with LoadSong and a
// SongWindow of its own, writes options.OutputPath through WriteWhole or
// WriteBytesWhole (AtomicOutput.h, with options.SongPath to keep) and throws BrimoletError
// on any failure: the converter prints the message on standard error and
// exits 1.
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
#include "score/PaperScore.h"
#include "score/ScoreRenderer.h"
#include "song/NotePlaces.h"
#include "song/SongLoader.h"
#include "song/TrackStore.h"

namespace brimolet {

struct ConvertOptions {
    std::string SongPath;
    std::string OutputPath;
    int Instrument = 0;  // --instrument: General MIDI program, 0..127
    int Volume = DefaultVolume;  // --volume: base velocity, already clamped to MinVolume..MaxVolume
    // --tracks: entry t is true when track t + 1 was listed. Unset: every
    // track that holds notes is played.
    std::optional<std::array<bool, TrackCount>> Tracks;
    std::string SoundFont;  // --soundfont: empty means the usual search
    PaperSize Paper = PaperSize::A4;  // --paper: the page of .pdf and .svg
    // Where an exporter says what its output could not keep (standard error).
    std::ostream* Err = nullptr;

    // Whether track t (0..8) is played: its switch is checked. A track that
    // is not played but holds notes keeps its switch enabled.
    bool IsTrackPlayed(int track, const TrackStore& store = TheTrackStore()) const;
};

using ExportFunction = void (*)(const ConvertOptions& options);
using ListFunction = OutputFiles (*)(const ConvertOptions& options);

struct OutputType {
    std::string_view Extension;  // lower case, without the dot
    ExportFunction Export;
    ListFunction List = nullptr;  // null: the export writes options.OutputPath alone
};

// The files the export of `type` writes for options, and those it removes.
OutputFiles ListOutputFiles(const OutputType& type, const ConvertOptions& options);

// The converter's output types, sorted by extension.
std::span<const OutputType> OutputTypes();

// The row of an extension (without the dot, any case) in types; null when none.
const OutputType* FindOutputType(std::span<const OutputType> types, std::string_view extension);

// The exporters of the table.
void ExportFlac(const ConvertOptions& options);       // OUT.flac
void ExportIMelody(const ConvertOptions& options);    // OUT.imy (iMelody 1.2, one track)
void ExportJsonLines(const ConvertOptions& options);  // OUT.jsonl
void ExportMidi(const ConvertOptions& options);       // OUT.mid
void ExportMp3(const ConvertOptions& options);        // OUT.mp3
void ExportMusicXml(const ConvertOptions& options);   // OUT.musicxml
void ExportMxl(const ConvertOptions& options);        // OUT.mxl (compressed MusicXML)
void ExportOgg(const ConvertOptions& options);        // OUT.ogg (Vorbis)
void ExportPdf(const ConvertOptions& options);        // OUT.pdf (the score on paper)
void ExportPng(const ConvertOptions& options);        // OUT.png
void ExportRtttl(const ConvertOptions& options);      // OUT.rtttl (one track)
void ExportSng(const ConvertOptions& options);        // OUT.sng
void ExportSvg(const ConvertOptions& options);        // OUT.svg (the pages of the score on paper)
void ExportWav(const ConvertOptions& options);        // OUT.wav

OutputFiles ListPngFiles(const ConvertOptions& options);  // OUT.png or OUT-1.png, OUT-2.png, ...
OutputFiles ListSvgFiles(const ConvertOptions& options);  // OUT.svg or OUT-1.svg, OUT-2.svg, ...

// Song state that also keeps where each note stands in the file, so that an
// error found after the load (a duration without a glyph) can say where.
//
// Every output holds to one rule: a song whose score cannot be drawn (a
// duration without a glyph, such as the fifths that MusicXML writes as
// tuplets) still plays. Only what draws the score refuses it: --check, as
// opening it in the window does, and the pictures of the score, through
// DrawScore.
class PlacedSong : public SongState {
public:
    void NoteRead(int track, int slot, int line, int column) override { places_.Record(track, slot, line, column); }
    // Where the note of that slot stands; line 0 when it is not known.
    SongPosition PlaceOf(int track, int slot) const { return places_.Of(track, slot); }
    // Draws the score of TheTrackStore(); a duration without a glyph throws
    // BrimoletError at its note's place in `song` (empty while loading: the
    // load adds the song).
    void DrawScore(const CheckedTracks& checked, ScoreSurface& surface, const std::string& song = {}) const;

private:
    NotePlaces places_;
};

// Loads options.SongPath into TheTrackStore() at options.Volume with the
// switches updated; throws BrimoletError when the song does not load.
PlacedSong LoadSongWithSwitches(const ConvertOptions& options);

}  // namespace brimolet
