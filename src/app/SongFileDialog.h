// The Open dialog behind a seam, so that tests can answer it.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace brimolet {

class SongFileDialog {
public:
    virtual ~SongFileDialog() = default;
    // Shows the dialog modally, listing `folder` first (the platform's choice
    // when empty); the chosen file's full path, or nothing when the user
    // cancels.
    virtual std::optional<QString> Execute(QWidget* parent, const QString& folder) = 0;
};

inline constexpr char OpenDialogTitle[] = "Select a file ...";
inline constexpr char SongFilter[] = "Sony ringers (*.sng)";
// "Songs (*.sng *.mid ...)": every kind of file read as a song.
QString EverySongFilter();
// "*.*" would list only names with a dot on this platform; "*" lists all.
inline constexpr char AllFilesFilter[] = "All files (*)";
inline constexpr char SongSuffix[] = "sng";

class QtSongFileDialog : public SongFileDialog {
public:
    std::optional<QString> Execute(QWidget* parent, const QString& folder) override;
};

}  // namespace brimolet
