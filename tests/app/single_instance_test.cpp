// The single-instance socket: a folder of the user's own, a socket that
// belongs to the window listening on it, peers of this user only, and the
// path handed over as the file it names.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

namespace brimolet {
namespace {

constexpr uid_t Nobody = 65534;

// Hands `song` over from another thread while this one runs the server's
// events; what the hand-over said.
bool HandOver(const QString& socketName, const QString& song) {
    std::future<bool> handed = std::async(std::launch::async, [&] { return HandToRunningInstance(socketName, song); });
    while (handed.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return handed.get();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        socketName = dir.filePath(QStringLiteral("s.socket"));
    }
    QTemporaryDir dir;
    QString socketName;
    QStringList received;
};

// Without a usable XDG_RUNTIME_DIR the socket goes into a folder of the
// user's own in the temporary folder, made 0700; a folder of that name that
// someone else made first, or that others may enter, is never used.
TEST_F(SingleInstanceTest, TheSocketsFolderIsTheUsersOwnOrNone) {
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString fallback = dir.filePath(QStringLiteral("brimolet-%1").arg(::getuid()));
    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0777);

    struct Case {
        const char* what;
        std::optional<QString> runtime;  // XDG_RUNTIME_DIR, unset when none
        std::function<void()> before;    // what stands in the fallback's place
        bool usable;
    };
    const Case cases[] = {
        {"unset", std::nullopt, [] {}, true},
        {"a folder others may enter", open, [] {}, true},
        {"relative", QStringLiteral("relative/run"), [] {}, true},
        {"the fallback is open to others", std::nullopt,
         [&] { ::chmod(QFile::encodeName(fallback).constData(), 0755); }, false},
        {"the fallback is a link", std::nullopt,
         [&] {
             QDir(fallback).removeRecursively();
             QFile::link(open, fallback);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runtime) qputenv("XDG_RUNTIME_DIR", c.runtime->toUtf8());
        else qunsetenv("XDG_RUNTIME_DIR");
        c.before();
        const QString name = InstanceSocketName(QStringLiteral("/home/u/.config/Brimolet/Brimolet.ini"));
        if (!c.usable) {
            EXPECT_EQ(name, QString()) << name.toStdString();
            continue;
        }
        ASSERT_EQ(QFileInfo(name).absolutePath(), fallback);
        struct stat info{};
        ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
    if (::getuid() == 0) {
        // Made first by another user, with the right mode.
        QFile::remove(fallback);
        ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), Nobody, Nobody), 0);
        qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(InstanceSocketName(QStringLiteral("/x/Brimolet.ini")), QString()) << "another user's folder";
    }
    // A private runtime folder is used as it is.
    const QString runtime = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    EXPECT_EQ(QFileInfo(InstanceSocketName(QStringLiteral("/x/Brimolet.ini"))).absolutePath(), runtime);
    EXPECT_NE(InstanceSocketName(QStringLiteral("/x/Brimolet.ini")), InstanceSocketName(QStringLiteral("/y/Brimolet.ini")));

    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTemp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTemp);
}

// The socket belongs to the window listening on it: a second server does
// not take it, and going away removes nothing of the first's; a server
// removes only the socket it made itself.
TEST_F(SingleInstanceTest, TheSocketBelongsToTheServerThatListensOnIt) {
    auto first = std::make_unique<InstanceServer>();
    ASSERT_TRUE(first->Listen(socketName));
    first->OnSong = [this](const QString& path) { received << path; };
    {
        InstanceServer second;
        EXPECT_FALSE(second.Listen(socketName)) << "the name is the first window's";
    }
    EXPECT_TRUE(QFileInfo::exists(socketName)) << "the second server removed the first's socket";
    const QString song = dir.filePath(QStringLiteral("a.sng"));
    EXPECT_TRUE(HandOver(socketName, song));
    EXPECT_EQ(received, QStringList{song});

    // The first one's socket is gone (removed by hand); a third takes the
    // name; the first one going away leaves the third's socket.
    ASSERT_TRUE(QFile::remove(socketName));
    InstanceServer third;
    ASSERT_TRUE(third.Listen(socketName));
    third.OnSong = [this](const QString& path) { received << QStringLiteral("third ") + path; };
    first.reset();
    EXPECT_TRUE(QFileInfo::exists(socketName)) << "the first server removed the third's socket";
    EXPECT_TRUE(HandOver(socketName, song));
    EXPECT_EQ(received.last(), QStringLiteral("third ") + song);
}

TEST_F(SingleInstanceTest, AServerThatEndsRemovesItsSocketAndAStaleOneIsReplaced) {
    {
        InstanceServer server;
        ASSERT_TRUE(server.Listen(socketName));
    }
    EXPECT_FALSE(QFileInfo::exists(socketName));
    // Left by a window that ended without removing it.
    const pid_t child = ::fork();
    if (child == 0) {
        InstanceServer crashed;
        ::_exit(crashed.Listen(socketName) ? 0 : 1);  // ends without the destructor
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(socketName));
    InstanceServer server;
    EXPECT_TRUE(server.Listen(socketName));
    server.OnSong = [this](const QString& path) { received << path; };
    EXPECT_TRUE(HandOver(socketName, QStringLiteral("/b.sng")));
    EXPECT_EQ(received, QStringList{QStringLiteral("/b.sng")});
}

// A second launch given a path relative to its own working folder hands
// over the file it names: the running window works in another folder.
TEST_F(SingleInstanceTest, ARelativePathReachesTheRunningWindowAsTheSameFile) {
    InstanceServer server;
    ASSERT_TRUE(server.Listen(socketName));
    server.OnSong = [this](const QString& path) { received << path; };
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("songs"))));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath(QStringLiteral("songs"))));
    const bool handed = HandOver(socketName, QStringLiteral("tune.sng"));
    QDir::setCurrent(before);
    EXPECT_TRUE(handed);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(QFileInfo(received[0]).absoluteFilePath(), QDir(dir.filePath(QStringLiteral("songs"))).filePath("tune.sng"));
    EXPECT_TRUE(QFileInfo(received[0]).isAbsolute());
}

// Another user's process on either end is not talked to: a socket of
// theirs in the way gets no path, and a connection of theirs to ours opens
// nothing. As root only, to be another user.
TEST_F(SingleInstanceTest, PeersOfAnotherUserAreRefusedOnBothEnds) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketName);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));

    // Their server, answering as ours would.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t theirs = ::fork();
    if (theirs == 0) {
        ::alarm(20);
        ::signal(SIGPIPE, SIG_IGN);  // the other end may close first
        if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(4);
        if (::write(ready[1], "r", 1) != 1) ::_exit(5);
        int heard = 0;
        for (int i = 0; i < 1; ++i) {
            const int connection = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            heard += ::read(connection, buffer, sizeof buffer) > 0;
            (void)!::write(connection, "ok\n", 3);
            ::close(connection);
        }
        ::_exit(heard == 0 ? 0 : 6);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(HandToRunningInstance(socketName, QStringLiteral("/secret.sng"), 2000));
    int status = 0;
    ASSERT_EQ(::waitpid(theirs, &status, 0), theirs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "their server heard the path: " << status;
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(QFile::remove(socketName));

    // Their client, on our server (whose socket they can reach here).
    InstanceServer server;
    ASSERT_TRUE(server.Listen(socketName));
    server.OnSong = [this](const QString& path) { received << path; };
    ::chmod(name.constData(), 0777);
    const pid_t client = ::fork();
    if (client == 0) {
        ::alarm(20);
        ::signal(SIGPIPE, SIG_IGN);  // the other end may close first
        if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        (void)!::write(fd, "/their.sng\n", 11);
        char answer[8] = {};
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 6 : 0);
    }
    while (::waitpid(client, &status, WNOHANG) == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "their client got an answer: " << status;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(received.isEmpty()) << received.join(' ').toStdString();
    // And ours is still heard.
    EXPECT_TRUE(HandOver(socketName, QStringLiteral("/ours.sng")));
    EXPECT_EQ(received, QStringList{QStringLiteral("/ours.sng")});
}

}  // namespace
}  // namespace brimolet
