/*
 * Picks the SoundFont file to load by probing paths in order. An explicit path is the sole
 * candidate when given; otherwise the list decides, and a failure carries the paths that were
 * tried.
 */
#include "playback/synth/SoundFont.h"

#include <fstream>
#include <sys/stat.h>

namespace brimolet {

namespace {

std::string LookedText(const std::vector<std::string>& looked) {
    std::string text = "No General MIDI SoundFont found; looked for ";
    for (std::size_t i = 0; i < looked.size(); ++i) {
        if (i > 0) text += ", ";
        text += looked[i];
    }
    if (looked.empty()) text += "nothing";
    return text;
}

bool IsReadableFile(const std::string& path) {
    struct stat info {};
    // The file type is checked first because opening a directory for reading can succeed on Linux.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream probe(path, std::ios::binary);
    return probe.good();
}

}  // namespace

// The base is initialized before the member, so the text is built while the list is still intact,
// before the move.
SoundFontNotFound::SoundFontNotFound(std::vector<std::string> looked)
    : BrimoletError(LookedText(looked)), looked_(std::move(looked)) {}

const std::vector<std::string>& SystemSoundFonts() {
    static const std::vector<std::string> paths = {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
    };
    return paths;
}

std::string FindSoundFont(const std::string& explicitPath, const std::vector<std::string>& candidates) {
    if (!explicitPath.empty()) {
        if (IsReadableFile(explicitPath)) return explicitPath;
        throw SoundFontNotFound({explicitPath});
    }
    for (const auto& path : candidates)
        if (IsReadableFile(path)) return path;
    throw SoundFontNotFound(candidates);
}

}  // namespace brimolet
