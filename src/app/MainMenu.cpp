/*
 * Builds a tree of popup menus whose entries call the functions handed in, and holds the texts
 * about the keys and the program. A triggered command passes through RunHandler, so an exception
 * from it ends in the error box instead of escaping into Qt's event loop. In the other direction
 * the owner reports its state through the setters, which relabel, enable or refill entries without
 * running a command. WindowKeys is the one table behind both KeysText and KeysTable.
 */
#include "app/MainMenu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include "app/ErrorBox.h"

#ifndef BRIMOLET_VERSION
// AboutText wraps this in QLatin1String, so a build that defines it must give a quoted string.
#define BRIMOLET_VERSION "unknown"
#endif

namespace brimolet {

namespace {
// A menu entry whose command runs through the handler guard.
QAction* AddEntry(QMenu* menu, const QString& text, const std::function<void()>& command) {
    QAction* action = menu->addAction(text);
    // The command is copied into the connection, so the entry does not depend on the caller's
    // function object. With `menu` as context the connection ends with the menu, and an empty
    // command makes an entry that does nothing.
    QObject::connect(action, &QAction::triggered, menu, [command] {
        if (command) RunHandler(command);
    });
    return action;
}
}  // namespace

MainMenu::MainMenu(QWidget* owner, MainMenuCommands commands) : QObject(owner), commands_(std::move(commands)) {
    root_ = new QMenu(owner);
    root_->setObjectName(QStringLiteral("MainMenu"));
    // The shortcut column names the window's own keys; the window's key
    // handler acts on them, so that a key does the same with the menu shut.
    file_ = root_->addMenu(QStringLiteral("&File"));
    AddEntry(file_, QStringLiteral("&Open...\tCtrl+O, F3"), commands_.Open);
    recent_ = file_->addMenu(QStringLiteral("Open &recent"));
    export_ = AddEntry(file_, QStringLiteral("&Export..."), commands_.Export);
    file_->addSeparator();
    AddEntry(file_, QStringLiteral("&Quit\tCtrl+Q, Esc"), commands_.Quit);

    play_ = root_->addMenu(QStringLiteral("&Play"));
    startStop_ = AddEntry(play_, QString(), commands_.StartStop);
    loop_ = play_->addAction(QStringLiteral("&Loop"));
    loop_->setCheckable(true);
    // Checked before the connection below is made, so building the menu does not call SetLoop.
    loop_->setChecked(true);
    // AddEntry passes no argument on, so this entry is connected by hand to hand over the new
    // state, with its own RunHandler.
    connect(loop_, &QAction::toggled, this, [this](bool on) {
        if (commands_.SetLoop) RunHandler([&] { commands_.SetLoop(on); });
    });
    AddEntry(play_, QStringLiteral("&Back to the start"), commands_.BackToStart);

    help_ = root_->addMenu(QStringLiteral("&Help"));
    AddEntry(help_, QStringLiteral("&Keys\tF1"), commands_.ShowKeys);
    AddEntry(help_, QStringLiteral("&About Brimolet"), commands_.ShowAbout);

    // These need the actions made above. The first gives startStop_ its text, which was left
    // empty; the other two disable the recent list and the export until the owner reports songs.
    SetPlaying(false);
    SetRecentSongs({});
    SetSongOpen(false);
}

void MainMenu::SetRecentSongs(const QStringList& paths) {
    recentPaths_ = paths;
    // The list is rebuilt from nothing on each call, so the digits follow the order of `paths`.
    recent_->clear();
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        // "&1 name.sng  (folder)": a digit to pick it by key, the folder to
        // tell songs of one name apart.
        const QFileInfo info(path);
        QString name = info.fileName();
        // A single "&" in a menu text marks the next character as its access key; doubled, it
        // shows as itself, so "a&b.sng" keeps its name.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Songs 1 to 9 get their own digit, the tenth gets 0 and an eleventh would share 1 with
        // the first. The name is filled in last, so that a "%2" within a file name is not taken
        // for a placeholder. The path is captured by value because the entry outlives this loop.
        QAction* action = AddEntry(recent_, QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(name), [this, path] {
            if (commands_.OpenRecent) commands_.OpenRecent(path);
        });
        action->setToolTip(path);
        action->setStatusTip(path);
        action->setData(path);
    }
    recent_->setEnabled(!paths.isEmpty());
}

void MainMenu::SetPlaying(bool playing) {
    // setText replaces the whole text, so both variants must bring their access key and the
    // shortcut column after the tab.
    startStop_->setText(playing ? QStringLiteral("&Stop\tSpace") : QStringLiteral("&Start\tSpace"));
}

void MainMenu::SetLoop(bool on) {
    // Without the blocker, setChecked would emit toggled and send the owner's own change back to
    // it through commands_.SetLoop.
    const QSignalBlocker quiet(loop_);
    loop_->setChecked(on);
}

// The check mark is the state itself; no second copy has to be kept in step.
bool MainMenu::Loop() const { return loop_->isChecked(); }

void MainMenu::SetSongOpen(bool open) { export_->setEnabled(open); }

std::span<const KeyHelp> WindowKeys() {
    // Static, because the returned span points into the array after the function has ended. The
    // rows are descriptions and bind no key, so a changed key has to be changed here as well. Keep
    // the text in Latin-1, which both readers below assume.
    static constexpr KeyHelp keys[] = {
        {"Space", "Start or stop playback"},
        {"F3, Ctrl+O", "Open a song"},
        {"Ctrl+N", "Write a new song"},
        {"Ctrl+S, Ctrl+Shift+S", "Save the song's text, or save it as another file"},
        {"Ctrl+E", "Show or hide the song's text"},
        {"Ctrl+Shift+F", "Put every note of the song's text in the 8-character form"},
        {"Ctrl+Space", "Start or stop playback, also while typing in the song's text"},
        {"Escape in the song's text", "Hand the keys back to the window"},
        {"Ctrl+P", "Print the score"},
        {"Home, End", "Show the start or the end of the score"},
        {"Left, Right", "Move the start marker a note back or on"},
        {"Page Up, Page Down", "Page the score back or on"},
        {"Tab, Shift+Tab", "Go to the next or the previous control"},
        {"Return", "Open the focused list, switch the focused track on or off"},
        {"Up, Down", "Change the focused volume"},
        {"F10", "Open the menu"},
        {"F1", "Show these keys"},
        {"Escape, Ctrl+Q", "Quit"},
    };
    return keys;
}

QString KeysText() {
    QString text;
    for (const KeyHelp& key : WindowKeys())
        text += QStringLiteral("%1\t%2\n").arg(QLatin1String(key.Keys), QLatin1String(key.Does));
    // Each row ends in a line break; the last one is dropped so that the text does not end in an
    // empty line.
    text.chop(1);
    return text;
}

QString AboutText() {
    // The first placeholder is the program's version; the second is that of the Qt library in use
    // at run time, which qVersion reports.
    return QStringLiteral(
               "Brimolet %1\n"
               "Shows ringtone melodies in the Sony ringers (*.sng) format as a score, plays them through MIDI "
               "and converts them.\n"
               "Licensed under the GNU General Public License, version 3 or later.\n\n"
               "Built with:\n"
               "Qt %2: GNU LGPL 3\n"
               "FluidSynth: GNU LGPL 2.1 or later\n"
               "RtMidi: MIT licence\n"
               "JACK: GNU LGPL 2.1 or later\n"
               "minIni: Apache License 2.0\n"
               "libsndfile (the converter): GNU LGPL 2.1 or later\n"
               "libzip (the converter): BSD 3-clause licence\n"
               "The General MIDI SoundFont is the system's own, under its own licence.")
        .arg(QLatin1String(BRIMOLET_VERSION), QLatin1String(qVersion()));
}

QString KeysTable() {
    QString rows;
    for (const KeyHelp& key : WindowKeys())
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(key.Keys).toHtmlEscaped(), QString::fromLatin1(key.Does).toHtmlEscaped());
    return QStringLiteral("<table cellspacing=\"4\">%1</table>").arg(rows);
}

}  // namespace brimolet
