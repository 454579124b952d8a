/*
 * Asks for a song to open with Qt's file dialog, offering first one filter that joins the patterns
 * of all readable song formats, and gives back the chosen path, or nothing on cancel.
 */
#include "app/SongFileDialog.h"

#include <QFileDialog>

#include "formats/SongFormats.h"

namespace brimolet {

QString EverySongFilter() {
    QStringList patterns;
    // Patterns are parted by blanks, as Qt expects inside a filter's brackets.
    for (const std::string& pattern : SongFilePatterns()) patterns << QString::fromStdString(pattern);
    return QStringLiteral("Songs (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::optional<QString> QtSongFileDialog::Execute(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QString::fromLatin1(OpenDialogTitle), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // First every song the program reads, so that none hides beside another.
    const QString everySong = EverySongFilter();
    dialog.setNameFilters({everySong, QString::fromLatin1(SongFilter), QString::fromLatin1(OtherSongsFilter),
                           QString::fromLatin1(AllFilesFilter)});
    dialog.selectNameFilter(everySong);
    // A name typed without an extension gets this one: "tune" is taken as "tune.sng".
    dialog.setDefaultSuffix(QString::fromLatin1(SongSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace brimolet
