// The score laid out for paper: the song's name as the title, its tempo and
// time signature, and systems of the played tracks, one staff each, spaced
// by the notes' values, filled to the page width and stacked on as many
// pages as they need. Standard C++ only: the painters draw the result.
//
//     const PaperScore score = LayOutPaper(song, PaperSize::A4);
//     WriteSvgPage(score, 0, title, description);      // paper/SvgWriter.h
//     PaintPaperPages(score, pdfWriter);                // score/PaperPainter.h
#pragma once

#include "paper/PaperItems.h"
#include "paper/PaperSong.h"

namespace brimolet {

PaperScore LayOutPaper(const PaperSong& song, PaperSize size);

}  // namespace brimolet
