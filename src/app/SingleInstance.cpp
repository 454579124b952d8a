#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

namespace brimolet {

namespace {
// One path per message, ended by a new line; the answer is "ok\n".
constexpr char Answer[] = "ok\n";
}  // namespace

QString InstanceSocketName(const QString& settingsPath) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QByteArray home = QFileInfo(settingsPath).absoluteFilePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("brimolet-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(hash)));
}

bool HandToRunningInstance(const QString& socketName, const QString& song, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QFileInfo(song).absoluteFilePath().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
    return answer == Answer;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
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
    });
}

bool InstanceServer::Listen(const QString& socketName) {
    if (server_->listen(socketName)) return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
    // In use: by a running window, or left behind by one that ended.
    QLocalSocket probe;
    probe.connectToServer(socketName);
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(socketName);
    return server_->listen(socketName);
}

}  // namespace brimolet
