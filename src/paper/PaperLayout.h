// The score laid out for paper: the song's name as the title, its tempo and
// time signature, and systems of the played tracks, one staff each, spaced
// by the notes' values, filled to the page width and stacked on as many
// pages as they need. Standard C++ only: the painters draw the result.
//
//     const PaperScore score = LayOutPaper(song, PaperSize::A4);
//     WriteSvgPage(score, 0, title, description);      // paper/SvgWriter.h
//     PaintPaperPages(score, pdfWriter);                // score/PaperPainter.h
#pragma once

#include <cstddef>
#include <functional>

#include "paper/PaperItems.h"
#include "paper/PaperSong.h"

namespace brimolet {

// `systemLaidOut`, when given, is told after each system is placed on its
// page (1 to the number of systems); what it throws stops the layout.
PaperScore LayOutPaper(const PaperSong& song, PaperSize size,
                       const std::function<void(std::size_t done, std::size_t systems)>& systemLaidOut = {});

}  // namespace brimolet
