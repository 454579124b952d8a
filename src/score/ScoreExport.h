// Writing the score picture to PNG files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "score/ScoreSurface.h"

namespace brimolet {

inline constexpr int MaxPageWidth = 30000;

// The files a score of `width` pixels is written to at `scale` (file pixels
// per pixel of the score, 1 or 2): `outputPath` itself when it fits one page
// of MaxPageWidth file pixels, else OUT-1.png, OUT-2.png, ... (the extension
// of outputPath kept, the number put before it).
std::vector<std::string> ScorePagePaths(const std::string& outputPath, int width, int scale = 1);

// Every page carries a mark (a PNG text chunk "Score page": "2 of 3 of
// song.png") that names the output it belongs to, so that a later export of
// the same output tells its own earlier pages from other files.
inline constexpr char ScorePageKeyword[] = "Score page";

// The files of a score of `width` pixels written to outputPath, as they stand
// on the disk now: Pages to write (ScorePagePaths) and Stale, the pages of an
// earlier export of outputPath that this one does not write (the output
// itself and numbered pages up to the first that is missing or not its own).
// Throws BrimoletError "Will not write PAGE: it is not a page of OUT" when a
// numbered page to write exists without the mark of this output.
struct ScorePageFiles {
    std::vector<std::string> Pages;
    std::vector<std::string> Stale;
};
ScorePageFiles PlanScorePages(const std::string& outputPath, int width, int scale = 1);

// The same for any score of `pageCount` pages (NumberedPagePaths), each
// page's owner read by `ownerOf` (empty when the file carries no mark).
ScorePageFiles PlanPageFiles(const std::string& outputPath, std::size_t pageCount,
                             const std::function<std::string(const std::string&)>& ownerOf);

// The files of a score of `pages` pages, numbered as ScorePagePaths numbers
// them: outputPath itself for one page.
std::vector<std::string> NumberedPagePaths(const std::string& outputPath, std::size_t pages);

// A page's mark, "N of M of NAME" (page from 0, NAME the output's file
// name), and the NAME a mark gives (empty when it is none).
std::string PageMark(std::size_t page, std::size_t pages, const std::string& outputPath);
std::string PageMarkOwner(const std::string& mark);

// The output that the page file at path is marked as a page of (its file
// name), or empty.
std::string ScorePageOwner(const std::string& path);

// Writes the whole surface, 380 pixels high, as pages of at most
// MaxPageWidth pixels, page n to pagePaths[n]: as many paths as
// ScorePagePaths gives for the surface's width. With outputPath, each page is
// marked as a page of it. At scale 2 the pages are the surface as drawn for a
// screen of two device pixels per pixel, twice as wide and high. Throws
// BrimoletError "Unable to write to PATH" when a file cannot be written.
// `pageWritten`, when given, is told the number of pages written so far after
// each page, one call at a time though pages are written in parallel; what
// it throws stops the writing and is thrown from here.
void WriteScorePages(const ScoreSurface& surface, const std::vector<std::string>& pagePaths,
                     const std::string& outputPath = {}, int scale = 1,
                     const std::function<void(std::size_t written, std::size_t pages)>& pageWritten = {});

}  // namespace brimolet
