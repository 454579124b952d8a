/*
 * Drives the real Qt file dialog from inside its own event loop. Each test first queues a
 * zero-length timer, then calls Execute, which holds the test until the dialog is answered. The
 * timer's handler finds the visible QFileDialog among the top-level widgets, reads or sets it, and
 * closes it. Results come back through locals captured by reference, so they are checked after
 * Execute returns.
 */
#include "app/SongFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "formats/SongFormats.h"

namespace brimolet {
namespace {

// Reads the real dialog's settings while it is up, then answers it.
TEST(SongFileDialog, AsksForSongsFirstAndCanBeCancelled) {
    QString title, suffix, selectedFilter;
    QStringList filters;
    bool seen = false;
    // Queued before Execute, because nothing after that call runs until the dialog closes; the
    // timer fires once the dialog's event loop turns.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                seen = true;
                title = dialog->windowTitle();
                filters = dialog->nameFilters();
                selectedFilter = dialog->selectedNameFilter();
                suffix = dialog->defaultSuffix();
                dialog->reject();
            }
        }
    });
    QtSongFileDialog dialog;
    EXPECT_EQ(dialog.Execute(nullptr, QString()), std::nullopt);
    // Without this, a dialog the handler never found would leave the strings empty and the later
    // checks would mislead.
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "Select a file ...");
    // It starts on every kind of song the program reads.
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters.mid(1), (QStringList{"Sony ringers (*.sng)", QString::fromLatin1(OtherSongsFilter),
                                           "All files (*)"}));
    EXPECT_EQ(selectedFilter, filters[0]);
    for (const char* pattern : {"*.sng", "*.mid", "*.midi", "*.rtttl", "*.imy", "*.musicxml", "*.mxl", "*.abc"})
        EXPECT_TRUE(selectedFilter.contains(QLatin1String(pattern))) << pattern;
    // The filter must also keep up with the reader's own list, so a pattern added there and not
    // here fails.
    for (const std::string& pattern : SongFilePatterns())
        EXPECT_TRUE(selectedFilter.contains(QString::fromStdString(pattern))) << pattern;
    EXPECT_EQ(suffix, "sng");
}

TEST(SongFileDialog, GivesTheChosenPathAndAddsTheSuffixToATypedName) {
    QTemporaryDir dir;
    QFile song(dir.filePath("tune.sng"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.close();
    // "tune.sng" must come back unchanged, while "tune" must gain the default suffix and name the
    // same file.
    for (const char* typed : {"tune.sng", "tune"}) {
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->setDirectory(dir.path());
                    dialog->selectFile(QString::fromLatin1(typed));
                    // accept is a protected slot of QFileDialog, so it is called by name through
                    // the meta-object.
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            }
        });
        QtSongFileDialog dialog;
        const std::optional<QString> chosen = dialog.Execute(nullptr, QString());
        ASSERT_TRUE(chosen.has_value()) << typed;
        EXPECT_EQ(*chosen, dir.filePath("tune.sng")) << typed;
    }
}

TEST(SongFileDialog, StartsInTheFolderItIsGiven) {
    QTemporaryDir dir;
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                shown = dialog->directory().absolutePath();
                dialog->reject();
            }
        }
    });
    QtSongFileDialog dialog;
    EXPECT_EQ(dialog.Execute(nullptr, dir.path()), std::nullopt);
    EXPECT_EQ(shown, QDir(dir.path()).absolutePath());
}

}  // namespace
}  // namespace brimolet
