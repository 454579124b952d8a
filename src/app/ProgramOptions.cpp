/*
 * Turns the command line into a request or a launch, and holds the help and version texts.
 * RequestOf looks at argv[1] alone, while LaunchOf goes through all the arguments, so
 * --new-instance may stand before or after the song.
 */
#include "app/ProgramOptions.h"

#include <string_view>

#ifndef BRIMOLET_VERSION
// A build that sets this must give it as a quoted string, since it is appended to text.
#define BRIMOLET_VERSION "unknown"
#endif

namespace brimolet {

ProgramRequest RequestOf(int argc, const char* const* argv) {
    // A missing or null first argument is a plain run; the null test must come before the
    // string_view is built from it.
    if (argc < 2 || !argv[1]) return ProgramRequest::Run;
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") return ProgramRequest::Help;
    if (first == "--version") return ProgramRequest::Version;
    return ProgramRequest::Run;
}

LaunchRequest LaunchOf(int argc, const char* const* argv) {
    LaunchRequest launch;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        // With "--new-instance a.sng b.sng" the flag is set, Song becomes a.sng and b.sng is
        // dropped.
        if (std::string_view(argv[i]) == "--new-instance") launch.NewInstance = true;
        else if (!launch.Song) launch.Song = argv[i];
    }
    return launch;
}

std::string ProgramHelpText() {
    return "Usage: brimolet [--new-instance] [SONG]\n"
           "       brimolet --help | --version\n"
           "\n"
           "Opens SONG, a melody in the \"Sony ringers (*.sng)\" format, shows it as a score\n"
           "and plays it; without SONG the Open dialog asks for one.\n"
           "\n"
           "  --new-instance    open a window of its own; otherwise SONG goes to the\n"
           "                    window already running, which opens it\n"
           "  -h, --help        show this help\n"
           "  --version         show the version\n"
           "\n"
           "In the window: Space plays and stops, F3 opens a song, Ctrl+P prints the score,\n"
           "F10 opens the menu, F1 lists every key, Escape ends the program.\n"
           "Settings: $XDG_CONFIG_HOME/Brimolet/Brimolet.ini (by default ~/.config/Brimolet/).\n";
}

std::string ProgramVersionText() { return std::string("brimolet ") + BRIMOLET_VERSION + "\n"; }

}  // namespace brimolet
