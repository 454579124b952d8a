/*
 * Lets the user pick one existing song file in a modal dialog that starts on the song filter.
 */
#include "app/SongFileDialog.h"

#include <QFileDialog>

#include "formats/SongFormats.h"

namespace brimolet {

std::optional<QString> QtSongFileDialog::Execute(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QString::fromLatin1(OpenDialogTitle), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(
        {QString::fromLatin1(SongFilter), QString::fromLatin1(OtherSongsFilter), QString::fromLatin1(AllFilesFilter)});
    dialog.selectNameFilter(QString::fromLatin1(SongFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(SongSuffix));
    // ExistingFile allows a single choice, so the first entry is the whole answer; the empty test
    // guards constFirst, which needs one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace brimolet
