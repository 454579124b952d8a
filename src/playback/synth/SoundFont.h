// Finding the General MIDI SoundFont that the built-in synthesizer plays.
#pragma once

#include <string>
#include <vector>

#include "song/BrimoletError.h"

namespace brimolet {

// Raised when no SoundFont can be found; the text says where we looked.
class SoundFontNotFound : public BrimoletError {
public:
    SoundFontNotFound(std::vector<std::string> looked);
    const std::vector<std::string>& Looked() const { return looked_; }

private:
    std::vector<std::string> looked_;
};

// The system's General MIDI SoundFonts, best first: Debian's default-GM
// links, then the files of fluid-soundfont-gm and timgm6mb-soundfont.
const std::vector<std::string>& SystemSoundFonts();

// The SoundFont to load: explicitPath when it is given (and then nothing
// else is tried), otherwise the first of `candidates` that is a readable
// regular file (links followed). Throws SoundFontNotFound.
std::string FindSoundFont(const std::string& explicitPath = {},
                          const std::vector<std::string>& candidates = SystemSoundFonts());

}  // namespace brimolet
