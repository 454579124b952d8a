// The window's menu: File, Play and Help, behind the Menu button, so that no
// control of the window's fixed layout moves (a menu bar would take rows
// from the top of the client area).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

class QAction;
class QMenu;
class QWidget;

namespace brimolet {

// What the menu's entries do; each runs through the window's handler guard.
struct MainMenuCommands {
    std::function<void()> Open;
    std::function<void(const QString& path)> OpenRecent;
    std::function<void()> Export;
    std::function<void()> Quit;
    std::function<void()> StartStop;
    std::function<void(bool on)> SetLoop;
    std::function<void()> BackToStart;
    std::function<void()> ShowKeys;
    std::function<void()> ShowAbout;
};

class MainMenu : public QObject {
    Q_OBJECT
public:
    MainMenu(QWidget* owner, MainMenuCommands commands);

    QMenu* Root() const { return root_; }
    // Entries that work on the song file (Save, New) go into File before
    // ExportAction.
    QMenu* File() const { return file_; }
    QAction* ExportAction() const { return export_; }
    QMenu* Play() const { return play_; }

    // The songs opened last, newest first; an empty list disables the entry.
    void SetRecentSongs(const QStringList& paths);
    QStringList RecentSongs() const { return recentPaths_; }
    // Start or Stop, as playback stands.
    void SetPlaying(bool playing);
    void SetLoop(bool on);
    bool Loop() const;
    // Whether there is a song to export.
    void SetSongOpen(bool open);

private:
    MainMenuCommands commands_;
    QMenu* root_ = nullptr;
    QMenu* file_ = nullptr;
    QMenu* recent_ = nullptr;
    QMenu* play_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* export_ = nullptr;
    QAction* startStop_ = nullptr;
    QAction* loop_ = nullptr;
    QStringList recentPaths_;
};

// The keys of the window, as the Keys box (F1) lists them: what to press,
// what it does.
struct KeyHelp {
    const char* Keys;
    const char* Does;
};
std::span<const KeyHelp> WindowKeys();
// The Keys box's text: one line per key.
QString KeysText();
// The About box's text: name, version and the licences of the parts.
QString AboutText();
// The keys of WindowKeys as the Keys box shows them: a table of rich text.
QString KeysTable();

}  // namespace brimolet
