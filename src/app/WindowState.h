// What the window keeps between runs besides the MIDI setup: its place and
// size, the songs opened last, and its caption for the current song.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

namespace brimolet {

class SongDocument;

class SettingsFile;

// Whether a text can stand as a settings value and read back the same: a
// line of at most 400 bytes without quotes.
bool StorableSetting(const std::string& text);

inline constexpr int MaxRecentSongs = 8;
QStringList ReadRecentSongs(const SettingsFile& settings);
// Writes every RecentSong key, the unused ones empty, so that a shorter
// list leaves no stale entry behind. Paths that cannot be stored are left out.
void WriteRecentSongs(SettingsFile& settings, const QStringList& songs);
// The list with `path` first, once, and at most MaxRecentSongs long.
QStringList WithRecentSong(QStringList songs, const QString& path);

struct WindowPlace {
    QPoint FramePosition;  // the frame's top-left corner on the desktop
    QSize ClientSize;
    bool Maximized = false;
};
// The stored place; nothing when any of it is missing or not a number.
std::optional<WindowPlace> ReadWindowPlace(const SettingsFile& settings);
void WriteWindowPlace(SettingsFile& settings, const WindowPlace& place);
// The place to restore on these screens (their available areas): the
// stored one, its size kept within `smallest` and the largest screen; or
// nothing when too little of it would be on any screen to grab it.
std::optional<WindowPlace> RestorablePlace(const WindowPlace& stored, const QList<QRect>& screens,
                                           const QSize& smallest);
// The window put back where the settings say it was, when that is on a
// screen now (else it stays centred, at its first size).
void RestoreWindowPlace(QWidget& window, const SettingsFile& settings);
// Where the window is, or comes back to from maximised, into the settings.
void StoreWindowPlace(const QWidget& window, SettingsFile& settings);

// The window's caption: the program's title, then the song's name and its
// file name when a song is open.
QString WindowCaption(const QString& title, const QString& songName, const QString& songFile);
// The caption for the document open: a new song by its name, a song of a
// file by its name and file, marked while it has changes not saved.
QString DocumentCaption(const QString& title, const SongDocument& document);

}  // namespace brimolet
