// Ctrl+P: the score laid out for paper (paper/PaperLayout.h), the same pages
// as the converter's PDF, printed through the system's print dialog.
#pragma once

#include "score/PaperPainter.h"

class QPrinter;
class QWidget;

namespace brimolet {

class SongDocument;

// The print dialog behind a seam, so that tests can answer it.
class PrintDialog {
public:
    virtual ~PrintDialog() = default;
    // Shows the dialog modally for `printer`, which it sets up as the user
    // chooses (printer, paper, a file); false when the user cancels.
    virtual bool Execute(QWidget* parent, QPrinter& printer) = 0;
};

class QtPrintDialog : public PrintDialog {
public:
    bool Execute(QWidget* parent, QPrinter& printer) override;
};

// Asks the dialog, then lays the song out for the chosen paper (Letter, or
// A4 for any other) and prints every page. Throws BrimoletError when the
// printer cannot be drawn on.
void PrintPaperScore(const PaperSong& song, PrintDialog& dialog, QWidget* parent);
// The document's song so: its played tracks, under its whole name.
void PrintDocument(const SongDocument& document, PrintDialog& dialog, QWidget* parent);

}  // namespace brimolet
