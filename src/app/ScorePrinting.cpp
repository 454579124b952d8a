/*
 * Prints a song through a dialog the caller passes in: the printer is prepared, the dialog adjusts
 * it, and the pages are laid out for the resulting paper and painted. Printing a document gathers
 * its song data and takes the same path.
 */
#include "app/ScorePrinting.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "app/SongDocument.h"
#include "score/SongText.h"

namespace brimolet {

bool QtPrintDialog::Execute(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void PrintPaperScore(const PaperSong& song, PrintDialog& dialog, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(SongText(song.Name).trimmed());
    // A4 is only the starting choice; set after the dialog, it would overwrite the user's paper.
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The layout places everything from the paper's corner.
    printer.setFullPage(true);
    if (!dialog.Execute(parent, printer)) return;
    // Read after the dialog, since the user may have changed the paper there.
    const PaperSize size =
        printer.pageLayout().pageSize().id() == QPageSize::Letter ? PaperSize::Letter : PaperSize::A4;
    PaintPaperPages(LayOutPaper(song, size), printer);
}

void PrintDocument(const SongDocument& document, PrintDialog& dialog, QWidget* parent) {
    const Song& song = document.Shown();
    // The song's whole name, never a box's shortened one.
    PrintPaperScore(PaperSongOf(song, document.Name(), document.Info().BeatsPerBar, document.Info().BeatUnit,
                                song.TrackNames, document.PlayedTracks(), song.Key),
                    dialog, parent);
}

}  // namespace brimolet
