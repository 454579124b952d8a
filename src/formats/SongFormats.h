// The one way into a song from a file of any supported format, chosen by
// the file's extension: .sng is read as it stands; .mid and .midi (Standard
// MIDI Files), .rtttl and .imy (iMelody) become song text first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/Melody.h"
#include "song/SongLoader.h"

namespace brimolet {

enum class SongFormat { Sng, Midi, Rtttl, IMelody };

// By the extension, letter case aside; anything else is read as SNG.
SongFormat FormatOfPath(std::string_view path);

// The name patterns the Open dialog offers, beside the song format's own.
inline constexpr char OtherSongsFilter[] = "MIDI files, RTTTL and iMelody (*.mid *.midi *.rtttl *.imy)";

// The song text of a file in another format and what it could not keep;
// for .sng files, nothing (they are read as they stand). Throws
// BrimoletError at the file's place (path, line and column; for MIDI files
// the byte offset in the message).
struct ConvertedSong {
    std::string Text;
    ConversionReport Report;
};
ConvertedSong ConvertSongFile(const std::string& path, SongFormat format);

// The same over bytes in memory (tests, fuzzers); the error has no path.
ConvertedSong ConvertSongBytes(std::string_view bytes, SongFormat format);

// LoadSong for a file of any format. A file of another format that does
// not convert throws and reads nothing, like a file that does not open; an
// error reading the song text it became stands at no place in the file.
// What the conversion could not keep goes to *report (nothing for .sng).
Song LoadAnySong(const std::string& path, int volume, std::string_view previousSpeed = {},
                 ConversionReport* report = nullptr);

}  // namespace brimolet
