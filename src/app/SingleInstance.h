// One running window per user and settings home: a second launch with a
// song hands the song's path to the window already running, over a local
// socket that only this user can reach, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace brimolet {

// The socket's name for the settings file at `settingsPath`: the user's
// runtime folder (else the temporary folder) and a name that differs per
// user and per settings home.
QString InstanceSocketName(const QString& settingsPath);

// Sends the absolute path of `song` to the running window; true when it
// took it. False when none runs (or it did not answer in time).
bool HandToRunningInstance(const QString& socketName, const QString& song, int timeoutMs = 2000);

// The running window's end: listens on the socket and hands every path it
// receives to OnSong. A message that is not one absolute path is refused
// without an answer.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    // Listens; a socket left behind by a program that ended is replaced.
    // False when it cannot listen (another window owns the name).
    bool Listen(const QString& socketName);
    std::function<void(const QString& path)> OnSong;

    static constexpr int MaxMessageBytes = 16384;

private:
    QLocalServer* server_;
};

}  // namespace brimolet
