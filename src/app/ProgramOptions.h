// What brimolet answers before any window exists: --help and --version need
// no display, so they are told apart from a song before Qt starts.
#pragma once

#include <optional>
#include <string>

namespace brimolet {

enum class ProgramRequest { Run, Help, Version };

// The request of the first argument; any other first argument is a song
// (a song file called "--help" opens as ./--help). Further arguments are
// ignored, as they are for a song.
ProgramRequest RequestOf(int argc, const char* const* argv);

// What a run is asked for: the song (the first argument other than
// --new-instance; further ones are ignored) and whether to open a window of
// its own instead of handing the song to the window already running.
struct LaunchRequest {
    std::optional<std::string> Song;
    bool NewInstance = false;
};
LaunchRequest LaunchOf(int argc, const char* const* argv);

std::string ProgramHelpText();
std::string ProgramVersionText();  // "brimolet VERSION\n"

}  // namespace brimolet
