// The one way into a song from a file of any supported format, chosen by
// the file's extension: .sng is read as it stands; .mid and .midi (Standard
// MIDI Files), .rtttl, .imy (iMelody), .musicxml, .xml and .mxl (MusicXML)
// and .abc become song text first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/Melody.h"
#include "song/SongLoader.h"

namespace brimolet {

enum class SongFormat { Sng, Midi, Rtttl, IMelody, MusicXml, CompressedMusicXml, Abc };

// The extensions read as other formats (without the dot, in lower case).
// A build without an XML reader (the browser's) reads no MusicXML: such a
// file is read as song text there.
struct ReadableExtension {
    const char* Extension;
    SongFormat Format;
};
inline constexpr ReadableExtension ReadableExtensions[] = {
    {"mid", SongFormat::Midi},
    {"midi", SongFormat::Midi},
    {"rtttl", SongFormat::Rtttl},
    {"imy", SongFormat::IMelody},
#ifdef BRIMOLET_MUSICXML
    {"musicxml", SongFormat::MusicXml},
    {"xml", SongFormat::MusicXml},
    {"mxl", SongFormat::CompressedMusicXml},
#endif
    {"abc", SongFormat::Abc}};

// By the extension, letter case aside; anything else is read as SNG.
SongFormat FormatOfPath(std::string_view path);

// The name patterns of every file read as a song ("*.sng", "*.mid", ...),
// the song format's own first: what an Open dialog lists at first.
std::vector<std::string> SongFilePatterns();

// The name patterns the Open dialog offers, beside the song format's own:
// every extension of ReadableExtensions.
inline constexpr char OtherSongsFilter[] =
    "MIDI files, RTTTL, iMelody, MusicXML and ABC (*.mid *.midi *.rtttl *.imy *.musicxml *.xml *.mxl *.abc)";

// How a file of another format is read: for a file of several ABC tunes,
// the tune with that X: number (0: the first).
struct ReadOptions {
    int Tune = 0;
};

// The song text of a file in another format and what it could not keep;
// for .sng files, nothing (they are read as they stand). Throws
// BrimoletError at the file's place (path, line and column; for MIDI files
// the byte offset in the message).
struct ConvertedSong {
    std::string Text;
    ConversionReport Report;
};
ConvertedSong ConvertSongFile(const std::string& path, SongFormat format, const ReadOptions& options = {});

// The same over bytes in memory (tests, fuzzers); the error has no path.
ConvertedSong ConvertSongBytes(std::string_view bytes, SongFormat format, const ReadOptions& options = {});

// LoadSong for a file of any format. A file of another format that does
// not convert throws and reads nothing, like a file that does not open; an
// error reading the song text it became stands at no place in the file.
// What the conversion could not keep goes to *report (nothing for .sng).
Song LoadAnySong(const std::string& path, int volume, std::string_view previousSpeed = {},
                 ConversionReport* report = nullptr, const ReadOptions& options = {});

}  // namespace brimolet
