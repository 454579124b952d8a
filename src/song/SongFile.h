// Reading a song file from disk: regular files only, never blocking, with
// bounded memory. Standard C++ only, so it builds on every platform.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "song/LineReader.h"

namespace brimolet {

// Far above any real song: nine full tracks of 8-byte tokens are about
// 2.4 MB, and header lines are short.
inline constexpr std::uintmax_t SongFileLimitBytes = std::uintmax_t{64} << 20;

// The bytes of one song file. The constructor refuses, with the message the
// user sees (BrimoletError), anything that is not a regular file before
// opening it: opening a named pipe or a terminal would wait for a writer, and
// a device such as /dev/zero never ends. A file larger than `limitBytes` is
// refused; one that grows past it while being read fails on the read.
//
// On POSIX systems the file is opened without waiting (O_NONBLOCK) and what
// was opened is checked again, so that a file swapped for a named pipe
// between the check and the open is refused too, never waited on.
class SongFileSource : public ByteSource {
public:
    explicit SongFileSource(const std::string& path, std::uintmax_t limitBytes = SongFileLimitBytes);
    ~SongFileSource() override;
    SongFileSource(const SongFileSource&) = delete;
    SongFileSource& operator=(const SongFileSource&) = delete;

    std::string_view NextChunk() override;
    std::size_t SizeHint() const override { return static_cast<std::size_t>(sizeBytes_); }

private:
    static constexpr std::size_t BufferSize = 1 << 16;
    std::string path_;
    std::uintmax_t limitBytes_;
    std::uintmax_t sizeBytes_ = 0;  // as measured before opening
    std::uintmax_t readBytes_ = 0;
#ifdef _WIN32
    std::ifstream file_;
#else
    int fd_ = -1;
    bool atEnd_ = false;
#endif
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(BufferSize);
};

}  // namespace brimolet
