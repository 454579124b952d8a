// The score on paper (paper/PaperLayout.h) drawn through QPainter, for the
// printer (the PDF and SVG files are written by paper/PdfWriter and
// paper/SvgWriter).
//
//     const PaperScore score = LayOutPaper(PaperSongOf(store, ...), PaperSize::A4);
//     PaintPaperPages(score, pdfWriter);          // or a QPrinter
#pragma once

#include <array>
#include <string>

#include "paper/PaperLayout.h"
#include "score/PaperSongOf.h"
#include "song/TrackStore.h"

class QPagedPaintDevice;
class QPainter;

namespace brimolet {

// Draws page `index` with the painter's unit being one point.
void PaintPaperPage(QPainter& painter, const PaperScore& score, std::size_t index);

// Draws every page on a paged device (a PDF writer, a printer): the device's
// page size is set to the score's, without margins, a new page per page.
// Throws BrimoletError when the device cannot be painted on.
void PaintPaperPages(const PaperScore& score, QPagedPaintDevice& device);

}  // namespace brimolet
