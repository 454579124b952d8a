// The pages of the score on paper as a PDF document, written straight from
// the pages' items: each music symbol used is a form drawn once and placed
// wherever it stands, text is set in fonts made of the outlines of the
// glyphs it uses (with a map back to the characters, so that the text can be
// searched and copied), lines and shapes are paths. No picture. Text beyond
// the built-in glyph table (Latin) is shaped from font files read when the
// first such text comes (paper/ShapedText.h). Content streams are compressed
// (Flate).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "paper/PaperItems.h"

namespace brimolet {

// `title` and `creator` (UTF-8) go into the document's information.
// `pageWritten`, when given, is told after each page (1 to the page count);
// what it throws stops the writing and leaves the call.
std::string PdfDocument(const PaperScore& score, const std::string& title, const std::string& creator,
                        const std::function<void(std::size_t written, std::size_t pages)>& pageWritten = {});

}  // namespace brimolet
