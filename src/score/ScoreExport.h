// Writing the score picture to PNG files.
#pragma once

#include <string>
#include <vector>

#include "score/ScoreSurface.h"

namespace brimolet {

inline constexpr int MaxPageWidth = 30000;

// The files a score of `width` pixels is written to: `outputPath` itself when
// it fits one page, else OUT-1.png, OUT-2.png, ... (the extension of
// outputPath kept, the number put before it).
std::vector<std::string> ScorePagePaths(const std::string& outputPath, int width);

// Writes the whole surface, 380 pixels high, as pages of at most
// MaxPageWidth pixels, page n to pagePaths[n]: as many paths as
// ScorePagePaths gives for the surface's width. Throws BrimoletError "Unable
// to write to PATH" when a file cannot be written.
void WriteScorePages(const ScoreSurface& surface, const std::vector<std::string>& pagePaths);

}  // namespace brimolet
