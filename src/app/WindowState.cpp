/*
 * Keeps the recent songs and the window's place as settings values, and composes the window's
 * caption. A stored place goes through two steps before the window is touched: its numbers are
 * read and must be complete, then they are fitted to the screens present now. Either step can come
 * to nothing, and the window then stays as it is. The recent songs lie under keys numbered from 1,
 * and reading and writing them share one limit. Nothing is held here between calls: what lasts is
 * in the SettingsFile passed in.
 */
#include "app/WindowState.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/Settings.h"
#include "app/SongDocument.h"
#include "score/SongText.h"

namespace brimolet {

// The longest text that passes has 399 bytes; a path with letters outside ASCII reaches that with
// fewer characters.
bool StorableSetting(const std::string& text) {
    return text.size() < 400 && text.find_first_of("\"\r\n") == std::string::npos;
}

namespace {
std::string RecentKey(int n) { return SettingsKeys::RecentSongPrefix + std::to_string(n); }
}  // namespace

QStringList ReadRecentSongs(const SettingsFile& settings) {
    QStringList songs;
    for (int n = 1; n <= MaxRecentSongs; ++n) {
        const std::optional<std::string> path = settings.ReadString(RecentKey(n).c_str());
        const QString song = path ? QString::fromStdString(*path) : QString();
        // Gaps and repeats are skipped, and the first of two equal paths keeps its rank: keys
        // holding a, nothing, a, b give the list a, b.
        if (!song.isEmpty() && !songs.contains(song)) songs << song;
    }
    return songs;
}

void WriteRecentSongs(SettingsFile& settings, const QStringList& songs) {
    int n = 1;
    for (const QString& song : songs) {
        const std::string path = song.toStdString();
        if (n > MaxRecentSongs) break;
        // The number advances only when a path is written, so one left out makes no gap: of a, an
        // unstorable path and b, key 1 gets a and key 2 gets b.
        if (!path.empty() && StorableSetting(path)) settings.WriteString(RecentKey(n++).c_str(), path);
    }
    for (; n <= MaxRecentSongs; ++n) settings.WriteString(RecentKey(n).c_str(), std::string());
}

QStringList WithRecentSong(QStringList songs, const QString& path) {
    // Removed first, so that a song opened again moves to the front instead of appearing twice.
    // Paths are compared as text: two spellings of one file are two entries.
    songs.removeAll(path);
    songs.prepend(path);
    while (songs.size() > MaxRecentSongs) songs.removeLast();
    return songs;
}

std::optional<WindowPlace> ReadWindowPlace(const SettingsFile& settings) {
    // A window on a screen to the left of or above the main one has negative coordinates, so
    // neither 0 nor -1 could stand for a missing position.
    constexpr int Missing = -1000000;
    const int left = settings.ReadInteger(SettingsKeys::WindowLeft, Missing);
    const int top = settings.ReadInteger(SettingsKeys::WindowTop, Missing);
    const int width = settings.ReadInteger(SettingsKeys::WindowWidth, Missing);
    const int height = settings.ReadInteger(SettingsKeys::WindowHeight, Missing);
    if (left == Missing || top == Missing || width <= 0 || height <= 0) return std::nullopt;
    return WindowPlace{{left, top}, {width, height}, settings.ReadInteger(SettingsKeys::WindowMaximized, 0) == 1};
}

void WriteWindowPlace(SettingsFile& settings, const WindowPlace& place) {
    settings.WriteInteger(SettingsKeys::WindowLeft, place.FramePosition.x());
    settings.WriteInteger(SettingsKeys::WindowTop, place.FramePosition.y());
    settings.WriteInteger(SettingsKeys::WindowWidth, place.ClientSize.width());
    settings.WriteInteger(SettingsKeys::WindowHeight, place.ClientSize.height());
    settings.WriteInteger(SettingsKeys::WindowMaximized, place.Maximized ? 1 : 0);
}

std::optional<WindowPlace> RestorablePlace(const WindowPlace& stored, const QList<QRect>& screens,
                                           const QSize& smallest) {
    if (screens.isEmpty()) return std::nullopt;
    QSize largest;
    for (const QRect& screen : screens) largest = largest.expandedTo(screen.size());
    WindowPlace place = stored;
    // The upper bound is widened to `smallest`, so on a screen smaller than that the minimum size
    // wins. `largest` takes width and height separately: screens of 1920x1080 and 1080x1920 give
    // 1920x1920.
    place.ClientSize = stored.ClientSize.expandedTo(smallest).boundedTo(largest.expandedTo(smallest));
    // Enough of the top edge on a screen to take the window by its title.
    const QRect top(place.FramePosition, QSize(place.ClientSize.width(), 30));
    for (const QRect& screen : screens) {
        // One screen alone must show 100 by 20 pixels of the 30-pixel strip. On a screen starting
        // at 0, a window at y = -10 still shows 20 rows and is restored; at y = -11 it shows 19
        // and is not.
        const QRect shown = screen & top;
        if (shown.width() >= 100 && shown.height() >= 20) return place;
    }
    return std::nullopt;
}

QString WindowCaption(const QString& title, const QString& songName, const QString& songFile) {
    if (songFile.isEmpty()) return title;
    const QString file = QFileInfo(songFile).fileName();
    if (songName.trimmed().isEmpty()) return QStringLiteral("%1 - %2").arg(title, file);
    // Both texts go into one arg() call, which replaces in a single pass: a "%1" inside a song's
    // name stays as it is.
    return QStringLiteral("%1 - %2 (%3)").arg(title, songName.trimmed(), file);
}

QString DocumentCaption(const QString& title, const SongDocument& document) {
    QString caption = title;
    // A new song has no file to name. With neither a new song nor a loaded one, the caption is the
    // bare title.
    if (document.Origin() == SongOrigin::Untitled)
        caption = QStringLiteral("%1 - %2").arg(title, SongText(document.Name()));
    else if (document.HasSong())
        caption = WindowCaption(title, document.Shown().Info ? SongText(document.Shown().Info->Name) : QString(),
                                QString::fromStdString(document.Path()));
    if (document.Modified()) caption += QStringLiteral(" *");
    return caption;
}

void RestoreWindowPlace(QWidget& window, const SettingsFile& settings) {
    const std::optional<WindowPlace> stored = ReadWindowPlace(settings);
    if (!stored) return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    const std::optional<WindowPlace> place = RestorablePlace(*stored, screens, window.minimumSize());
    if (!place) return;  // off every screen now: centred, at the first size
    // Size and position come before maximizing, so that they are what the window returns to when
    // it is restored.
    window.resize(place->ClientSize);
    window.move(place->FramePosition);
    if (place->Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void StoreWindowPlace(const QWidget& window, SettingsFile& settings) {
    WindowPlace place{window.pos(), window.size(), window.isMaximized()};
    if (window.isMaximized() || window.isFullScreen()) {
        // Where it comes back to from maximised; the frame as it is now.
        const QRect normal = window.normalGeometry();
        // normalGeometry() leaves out the frame, while pos() includes it. The difference of the
        // two current corners is the frame's thickness: with geometry at (1, 31) and pos at (0,
        // 0), a normal corner at (101, 131) is stored as (100, 100).
        place.FramePosition = normal.topLeft() - (window.geometry().topLeft() - window.pos());
        place.ClientSize = normal.size();
    }
    WriteWindowPlace(settings, place);
}

}  // namespace brimolet
