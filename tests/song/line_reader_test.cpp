/*
 * Feeds byte strings through a source that hands them out in chunks and compares the lines that
 * ReadAllLines collects. The result must depend on the bytes alone, never on where a chunk ends.
 */
#include "song/LineReader.h"

#include "ChunkedSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimolet {
namespace {

using test::ChunkedSource;
using test::ReadAllLines;

struct Case {
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(LineReader, SplitsBytesExactlyWhateverTheChunks) {
    using namespace std::string_literals;
    // CR is dropped wherever it stands, and 0x1A discards the rest of its line, or ends the
    // reading when it starts a line. Literals are split after \x1A because the escape would
    // otherwise swallow a following hex digit such as b.
    const Case cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n", {"ab"}},
        {"a\r\r\nb", {"a", "b"}},
        {"\r", {}},
        {"\n\nx", {"", "", "x"}},
        {"a\x1A"
         "b\nc",
         {"a", "c"}},
        {"  C  4  \x1A"
         "junk\r  D  4  \n  E  4  ",
         {"  C  4  ", "  E  4  "}},
        {"a\x1A"
         "b",
         {"a"}},
        {"a\x1A", {"a"}},
        {"a\n\x1A"
         "b\nc",
         {"a"}},
        {"\x1A"
         "a\nb",
         {}},
        {"a\n\x1A", {"a"}},
        {"x\0y\n"s, {"x\0y"s}},
        {"\xff\xe9\t \n", {"\xff\xe9\t "}},
    };
    for (const Case& c : cases) {
        // Size 1 parts each CR from its LF; size() + 1 delivers the text at once and is not zero
        // for the empty text.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.bytes.size() + 1}) {
            SCOPED_TRACE("bytes '" + c.bytes + "' in chunks of " + std::to_string(chunk));
            ChunkedSource source(c.bytes, chunk);
            EXPECT_EQ(ReadAllLines(source), c.lines);
        }
        MemorySource memory(c.bytes);
        EXPECT_EQ(ReadAllLines(memory), c.lines);
    }
}

TEST(LineReader, ReadsAMultiMegabyteLineWholeAcrossChunks) {
    // The long line starts at byte 7 and touches 81 chunks of 65536 bytes.
    const std::string longLine(5 * 1024 * 1024 + 7, 'q');
    const std::string bytes = "first\r\n" + longLine + "\r\nlast";
    ChunkedSource source(bytes, 65536);
    const std::vector<std::string> lines = ReadAllLines(source);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], longLine);
    EXPECT_EQ(lines[2], "last");
}

}  // namespace
}  // namespace brimolet
