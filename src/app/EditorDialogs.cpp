/*
 * Asks through modal Qt dialogs where to save a song and what to do with its unsaved changes, and
 * hands the answer back as a value; nothing is written here.
 */
#include "app/EditorDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/ErrorBox.h"
#include "app/SongFileDialog.h"

namespace brimolet {

std::optional<QString> QtEditorDialogs::SaveAs(QWidget* parent, const QString& suggested) {
    QFileDialog dialog(parent, QString::fromLatin1(SaveDialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QString::fromLatin1(SongFilter), QString::fromLatin1(AllFilesFilter)});
    dialog.selectNameFilter(QString::fromLatin1(SongFilter));
    // The dialog appends this when the typed name has no suffix.
    dialog.setDefaultSuffix(QString::fromLatin1(SongSuffix));
    dialog.selectFile(suggested);
    // The second test guards constFirst, which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

UnsavedAnswer QtEditorDialogs::AskToSave(QWidget* parent, const QString& name) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(AppTitle), QString::fromLatin1(UnsavedQuestion).arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral("Save them first?"));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save: return UnsavedAnswer::Save;
        case QMessageBox::Discard: return UnsavedAnswer::Discard;
        // Escape counts as the Cancel button, so dismissing the box lands here too.
        default: return UnsavedAnswer::Cancel;
    }
}

}  // namespace brimolet
