// One running window per user and settings home: a second launch with a
// song hands the song's path to the window already running, over a local
// socket that only this user can reach, and ends.
//
// The socket lives in a folder of the user's own that no one else may enter
// (owner and mode checked before use): $XDG_RUNTIME_DIR, else a folder
// "brimolet-UID" in the temporary folder. Both ends check that the process
// at the other end of the connection is this user's (the kernel's peer
// credentials), so a socket someone else put in the way is never talked to.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace brimolet {

// A folder that only this user can enter: a directory (no link) owned by
// this user with no access for group or others. With `create`, a missing
// folder is made so first.
bool IsPrivateFolder(const QString& path, bool create = false);

// The socket's path for the settings file at `settingsPath`, in the user's
// private runtime folder with a name that differs per settings home; empty
// when no private folder can be had (another user holds the fallback's
// name, say): then no window hands over or listens.
QString InstanceSocketName(const QString& settingsPath);

// Sends the absolute path of `song` to the running window; true when it
// took it. False when none runs, the socket's end is another user's, or it
// did not answer in time.
bool HandToRunningInstance(const QString& socketName, const QString& song, int timeoutMs = 2000);

// The running window's end: listens on the socket and hands every path it
// receives from a process of this user to OnSong. A message that is not one
// absolute path is refused without an answer.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    // Removes the socket only when it is still this server's own.
    ~InstanceServer() override;
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Listens; a socket left behind by a program that ended is replaced.
    // False when it cannot listen: another window owns the name (it answers
    // there), or the name is empty.
    bool Listen(const QString& socketName);
    bool IsListening() const { return fd_ >= 0; }
    std::function<void(const QString& path)> OnSong;

    static constexpr int MaxMessageBytes = 16384;

private:
    void Accept();

    QString path_;
    int fd_ = -1;
    unsigned long long device_ = 0, inode_ = 0;  // of the socket file this server made
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brimolet
