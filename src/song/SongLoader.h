// Reading "Sony ringers (*.sng)" songs: bytes in, a Song out. The reader
// touches nothing but the song it returns, so any thread may read, and an
// editor may read again on every change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "song/Song.h"

namespace brimolet {

// The volume control's range and start, the base velocity of note-ons.
inline constexpr int MinVolume = 25;
inline constexpr int MaxVolume = 200;
inline constexpr int DefaultVolume = 50;

// Reads a song held in memory. `volume` (the volume control's position) is
// the base velocity of note-ons. `previousSpeed` is the speed box's text
// before this reading (the latest header end's of an earlier song): notes
// before the first header end of this song take their speed from it, and
// its faults stand at the note that needed it. Never throws BrimoletError:
// an error ends the reading and is the song's Error, with its place; the
// tracks keep what was read before it.
Song ReadSong(std::string_view bytes, int volume, std::string_view previousSpeed = {});

// Reads the song file at path the same way; every error of the song names
// path. Throws BrimoletError, and reads nothing, when the file cannot be
// opened (not there, no regular file, too large): there is no song then.
Song LoadSong(const std::string& path, int volume, std::string_view previousSpeed = {});

// What a window keeps of the songs it was given, without any user interface:
// the four boxes and the time signature change only where a song sets them,
// the switches only when asked (opening a song, not the re-reading at Start).
struct SongState {
    std::string Name, Rhythm, Speed, Shift;
    std::uint8_t BeatsPerBar = 0;
    std::uint8_t BeatUnit = 0;
    std::array<TrackSwitch, TrackCount> Switches{};
    std::array<std::string, TrackCount> TrackNames;

    void Apply(const Song& song, bool updateSwitches);
};

}  // namespace brimolet
