#include "song/SongFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

namespace fs = std::filesystem;

std::string IoErrorText(int code) { return "I/O error " + std::to_string(code); }

std::string OpenErrorText(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) return "File not found";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "File access denied";
    return IoErrorText(code.value());
}

// errno as a failed stream operation left it, or `fallback` when the library
// did not set it.
int StreamErrno(int fallback) { return errno != 0 ? errno : fallback; }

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
    if (!code && size > limitBytes_) throw BrimoletError(SongTooLargeText(path, size, limitBytes_));

    errno = 0;
    file_.open(name, std::ios::binary);
    if (!file_.is_open())
        throw BrimoletError(OpenErrorText(std::error_code(StreamErrno(EACCES), std::generic_category())));
}

std::string_view SongFileSource::NextChunk() {
    if (file_.eof()) return {};
    errno = 0;
    file_.read(buffer_.get(), static_cast<std::streamsize>(BufferSize));
    if (file_.bad()) throw BrimoletError(IoErrorText(StreamErrno(EIO)));
    const auto got = static_cast<std::size_t>(file_.gcount());
    readBytes_ += got;
    // The file grew after it was measured.
    if (readBytes_ > limitBytes_) throw BrimoletError(SongTooLargeText(path_, readBytes_, limitBytes_));
    return {buffer_.get(), got};
}

}  // namespace brimolet
