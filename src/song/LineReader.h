// Byte-exact line splitting of song files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brimolet {

// Hands out the bytes of a song in chunks.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next chunk; empty at the end. Valid until the next call. Throws
    // BrimoletError on a read error.
    virtual std::string_view NextChunk() = 0;
    // How many bytes the whole song is expected to have; 0 when unknown.
    virtual std::size_t SizeHint() const { return 0; }
};

// The whole song already in memory, as one chunk.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
    std::string_view NextChunk() override {
        std::string_view chunk = bytes_;
        bytes_ = {};
        return chunk;
    }
    std::size_t SizeHint() const override { return size_; }

private:
    std::string_view bytes_;
    std::size_t size_;
};

// Splits a byte stream into lines: a line ends at a line feed; carriage
// returns are dropped wherever they stand; Ctrl-Z (26) at the start of a line
// ends the file, inside a line it ends the line and the rest up to the next
// line feed is skipped. Lines of any length come out whole.
class LineReader {
public:
    explicit LineReader(ByteSource& source) : source_(source) {}

    // The next line, valid until the next call; false at the end of the file.
    // A line is handed out straight from the chunk when it lies wholly inside
    // one, so the common case copies nothing.
    bool Next(std::string_view& line);

private:
    ByteSource& source_;
    std::string_view chunk_;
    std::size_t pos_ = 0;
    std::string pending_;  // a line that spans chunks or holds carriage returns
    bool ended_ = false;
};

}  // namespace brimolet
