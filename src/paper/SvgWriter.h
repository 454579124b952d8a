// A page of the score on paper as an SVG document, written straight from the
// page's items: each music symbol used is defined once as a path and placed
// with <use>, lines and shapes as paths, text as <text> in the text font.
// A unit is a point.
#pragma once

#include <cstddef>
#include <string>

#include "paper/PaperItems.h"

namespace brimolet {

// `title` and `description` (UTF-8) become the document's <title> and
// <desc>, its first elements.
std::string SvgPage(const PaperScore& score, std::size_t page, const std::string& title,
                    const std::string& description);

}  // namespace brimolet
