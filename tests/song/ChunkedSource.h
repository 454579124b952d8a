// Test sources for the line reader: the bytes in chunks of a fixed size, so
// that every line end, carriage return and Ctrl-Z also falls on a chunk
// boundary somewhere. Shared by the song tests and the fuzzer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "song/LineReader.h"

namespace brimolet::test {

class ChunkedSource : public ByteSource {
public:
    ChunkedSource(std::string_view bytes, std::size_t chunkSize) : bytes_(bytes), chunkSize_(chunkSize) {}
    std::string_view NextChunk() override {
        const std::string_view chunk = bytes_.substr(0, chunkSize_);
        bytes_.remove_prefix(chunk.size());
        return chunk;
    }

private:
    std::string_view bytes_;
    std::size_t chunkSize_;
};

inline std::vector<std::string> ReadAllLines(ByteSource& source) {
    LineReader reader(source);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) lines.emplace_back(line);
    return lines;
}

}  // namespace brimolet::test
