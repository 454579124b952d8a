// Ctrl+P of the main window: its song as the printed score (ScorePrinting.h).
#include "app/MainWindow.h"
#include "app/ScorePrinting.h"

namespace brimolet {

void MainWindow::PrintScore() {
    QtPrintDialog systemDialog;
    PrintDialog& dialog = services_.Print ? *services_.Print : systemDialog;
    std::array<bool, TrackCount> played{};
    for (int track = 0; track < TrackCount; ++track) played[static_cast<std::size_t>(track)] = IsTrackPlayed(track);
    // The song's whole name, never the box's shortened one.
    const PaperSong song =
        PaperSongOf(CurrentSong(), document_.Name(), BeatsPerBar(), BeatUnit(), CurrentSong().TrackNames, played,
                    CurrentSong().Key);
    PrintPaperScore(song, dialog, this);
}

}  // namespace brimolet
