#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brimolet {

namespace {

// One path per message, ended by a new line; the answer is "ok\n".
constexpr char Answer[] = "ok\n";

// Whether the process at the other end of a connected local socket runs as
// this user.
bool PeerIsThisUser(int fd) {
    struct ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::getuid();
}

bool SocketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// Whether a server answers on the socket now.
bool Answers(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Held while a window looks at the socket's name and takes it, or gives it
// up: two windows starting at once never both decide that the socket is
// stale and one remove the other's.
class NameLock {
public:
    explicit NameLock(const QString& socketPath)
        : fd_(::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~NameLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

private:
    int fd_;
};

}  // namespace

bool IsPrivateFolder(const QString& path, bool create) {
    if (path.isEmpty()) return false;
    const QByteArray name = QFile::encodeName(path);
    if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info{};
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

QString InstanceSocketName(const QString& settingsPath) {
    // Qt's runtime location falls back to a folder anyone could have made
    // first; this asks nothing of it.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!folder.startsWith(QLatin1Char('/')) || !IsPrivateFolder(folder)) {
        folder = QDir(QDir::tempPath()).filePath(QStringLiteral("brimolet-%1").arg(::getuid()));
        if (!IsPrivateFolder(folder, true)) return {};
    }
    const QByteArray home = QFileInfo(settingsPath).absoluteFilePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("brimolet-%1.socket").arg(QString::fromLatin1(hash)));
}

bool HandToRunningInstance(const QString& socketName, const QString& song, int timeoutMs) {
    if (socketName.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (!PeerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
    // The running window has a working folder of its own: the path as typed
    // would name another file there, or none.
    socket.write(QFileInfo(song).absoluteFilePath().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
    return answer == Answer;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() {
    if (fd_ < 0) return;
    delete notifier_;
    {
        // Only the socket this server made: a window that took the name
        // after this one stopped answering keeps its own.
        const NameLock lock(path_);
        struct stat info{};
        const QByteArray name = QFile::encodeName(path_);
        if (::lstat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            static_cast<unsigned long long>(info.st_dev) == device_ &&
            static_cast<unsigned long long>(info.st_ino) == inode_)
            ::unlink(name.constData());
        ::close(fd_);
    }
}

bool InstanceServer::Listen(const QString& socketName) {
    if (fd_ >= 0 || socketName.isEmpty()) return false;
    sockaddr_un address{};
    if (!SocketAddress(socketName, address)) return false;
    const NameLock lock(socketName);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Bound where it is, never renamed over what is there: a name in use by
    // a window that answers stays that window's.
    auto bind = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bind();
    if (!bound && errno == EADDRINUSE && !Answers(address)) {
        // Left behind by a window that ended.
        struct stat info{};
        if (::lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(address.sun_path);
        bound = bind();
    }
    struct stat info{};
    if (!bound || ::listen(fd, 16) != 0 || ::lstat(address.sun_path, &info) != 0) {
        ::close(fd);
        return false;
    }
    path_ = socketName;
    fd_ = fd;
    device_ = static_cast<unsigned long long>(info.st_dev);
    inode_ = static_cast<unsigned long long>(info.st_ino);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void InstanceServer::Accept() {
    for (;;) {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        // Only this user's processes are heard; the folder keeps others out,
        // and this holds however the socket was reached.
        if (!PeerIsThisUser(connection)) {
            ::close(connection);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(connection)) {
            ::close(connection);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that sends nothing whole is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() > MaxMessageBytes || !socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessageBytes) socket->abort();
                return;
            }
            QByteArray line = socket->readLine(MaxMessageBytes);
            line.chop(1);
            const QString path = QString::fromUtf8(line);
            // Only a path: absolute and whole (valid UTF-8, no NUL). It
            // opens as Open does, which tells what is wrong with it.
            if (line.isEmpty() || line.contains('\0') || path.toUtf8() != line || !QFileInfo(path).isAbsolute()) {
                socket->abort();
                return;
            }
            socket->write(Answer);
            socket->flush();
            socket->disconnectFromServer();
            if (OnSong) OnSong(path);
        });
    }
}

}  // namespace brimolet
