/*
 * Opens a regular file and hands out its bytes in chunks of one reused buffer, with every failure
 * thrown as a BrimoletError. The constructor checks the path, opens it and, on POSIX systems,
 * checks the opened descriptor again. NextChunk then reads until an empty chunk marks the end,
 * counting the bytes so that the size limit also holds during the reading.
 */
#include "song/SongFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

namespace fs = std::filesystem;

std::string IoErrorText(int code) { return "I/O error " + std::to_string(code); }

// The codes are compared with portable conditions, so system and errno codes both match. A path
// that runs through a plain file, such as "song.txt/x", also counts as not found.
std::string OpenErrorText(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) return "File not found";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) return "File access denied";
    if (code == std::errc::too_many_symbolic_link_levels) return "Too many levels of symbolic links";
    return IoErrorText(code.value());
}

#ifdef _WIN32
// errno as a failed stream operation left it, or `fallback` when the library
// did not set it.
int StreamErrno(int fallback) { return errno != 0 ? errno : fallback; }
#endif

std::string SongTooLargeText(const std::string& path, std::uintmax_t size, std::uintmax_t limitBytes) {
    return path + " is too large for a song: " + std::to_string(size) + " bytes, the limit is " +
           std::to_string(limitBytes) + " bytes";
}

}  // namespace

SongFileSource::SongFileSource(const std::string& path, std::uintmax_t limitBytes)
    : path_(path), limitBytes_(limitBytes) {
    if (path.empty()) throw BrimoletError("No song has been opened");
    const fs::path name(path);
    std::error_code code;
    const fs::file_status status = fs::status(name, code);
    if (code) throw BrimoletError(OpenErrorText(code));
    if (fs::is_directory(status)) throw BrimoletError(path + " is a directory");
    if (!fs::is_regular_file(status)) throw BrimoletError(path + " is not a regular file");
    const std::uintmax_t size = fs::file_size(name, code);
    // A failed measurement is not fatal: sizeBytes_ stays 0, which SizeHint reports as unknown.
    // The size is compared only without an error, since file_size returns the largest value when
    // it fails.
    if (!code && size > limitBytes_) throw BrimoletError(SongTooLargeText(path, size, limitBytes_));
    if (!code) sizeBytes_ = size;

#ifdef _WIN32
    // Cleared so that an older error is not reported as the reason for this failure.
    errno = 0;
    file_.open(name, std::ios::binary);
    if (!file_.is_open())
        throw BrimoletError(OpenErrorText(std::error_code(StreamErrno(EACCES), std::generic_category())));
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw BrimoletError(OpenErrorText(std::error_code(errno, std::generic_category())));
    // What was opened, which may not be what was checked. A constructor
    // that throws runs no destructor: the file is closed here.
    auto refuse = [&](const std::string& message) {
        ::close(fd_);
        fd_ = -1;
        throw BrimoletError(message);
    };
    struct stat opened {};
    // The message is built from errno before refuse closes the file, which could change errno.
    if (::fstat(fd_, &opened) != 0) refuse(IoErrorText(errno));
    if (S_ISDIR(opened.st_mode)) refuse(path + " is a directory");
    if (!S_ISREG(opened.st_mode)) refuse(path + " is not a regular file");
    if (static_cast<std::uintmax_t>(opened.st_size) > limitBytes_)
        refuse(SongTooLargeText(path, static_cast<std::uintmax_t>(opened.st_size), limitBytes_));
    // Only the open had to return at once; the reads go back to ordinary blocking mode.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
#endif
}

SongFileSource::~SongFileSource() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
}

std::string_view SongFileSource::NextChunk() {
#ifdef _WIN32
    if (file_.eof()) return {};
    errno = 0;
    file_.read(buffer_.get(), static_cast<std::streamsize>(BufferSize));
    // A short last read sets the fail and end bits too, so only the bad bit means a read error.
    if (file_.bad()) throw BrimoletError(IoErrorText(StreamErrno(EIO)));
    const auto got = static_cast<std::size_t>(file_.gcount());
#else
    if (atEnd_) return {};
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the buffer is filled until it is full or
    // the file ends. A partly filled last chunk is still returned, and atEnd_ makes the next call
    // give the empty one.
    while (got < BufferSize) {
        const ssize_t n = ::read(fd_, buffer_.get() + got, BufferSize - got);
        // A signal interrupted the read before any byte arrived, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw BrimoletError(IoErrorText(errno));
        if (n == 0) {
            atEnd_ = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
#endif
    readBytes_ += got;
    // The file grew after it was measured.
    if (readBytes_ > limitBytes_) throw BrimoletError(SongTooLargeText(path_, readBytes_, limitBytes_));
    // The view points into buffer_, which the next call overwrites.
    return {buffer_.get(), got};
}

}  // namespace brimolet
