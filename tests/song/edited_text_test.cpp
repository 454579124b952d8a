// Saving an edited text keeps the file's line ends and every byte the edit
// did not touch.
#include "song/EditedText.h"

#include <gtest/gtest.h>

#include <string>

namespace brimolet {
namespace {

TEST(EditedText, TheEditorShowsTheFileWithoutCarriageReturns) {
    EXPECT_EQ(EditableText("{\r\nName: A\r\n}\rx\n"), "{\nName: A\n}x\n");
    EXPECT_EQ(EditableText(""), "");
}

TEST(EditedText, UntouchedLinesKeepTheirBytesAndNewOnesTheUsualLineEnd) {
    const struct {
        const char* why;
        std::string file;
        std::string edited;
        std::string saved;
    } cases[] = {
        {"unchanged", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
        {"unchanged without a last line end", "a\nb", "a\nb", "a\nb"},
        {"a changed line of a CRLF file", "a\r\nb\r\nc\r\n", "a\nB\nc\n", "a\r\nB\r\nc\r\n"},
        {"mixed ends: the lines kept keep theirs", "a\r\nb\nc\r\nd\r\n", "a\nb\nx\nc\nd\n", "a\r\nb\nx\r\nc\r\nd\r\n"},
        {"a stray carriage return outside the edit", "a\rb\nc\n", "ab\nC\n", "a\rb\nC\n"},
        {"a line added after a last line without an end", "a\r\nb", "a\nb\nc", "a\r\nb\r\nc"},
        {"a last line end removed", "a\nb\n", "a\nb", "a\nb"},
        {"lines deleted and inserted", "1\r\n2\r\n3\r\n4\r\n5\n", "1\n3\nnew\n4\n5\n", "1\r\n3\r\nnew\r\n4\r\n5\n"},
        {"a new file", "", "{\nName: x\n}\n", "{\nName: x\n}\n"},
        {"everything removed", "a\r\nb\r\n", "", ""},
        {"bytes after a Ctrl-Z", "a\n\x1a\xff\x00z", std::string("b\n\x1a\xff\x00z", 6),
         std::string("b\n\x1a\xff\x00z", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(SavedBytes(c.file, c.edited), c.saved);
        // What is shown of the saved file is the edited text.
        EXPECT_EQ(EditableText(SavedBytes(c.file, c.edited)), c.edited);
    }
}

TEST(EditedText, ALongFileWithManyChangedLinesSavesItsText) {
    // Past the size where lines are matched one by one: the text is still
    // exactly the edited one, and the lines before and after the edit keep
    // their ends.
    std::string file, edited;
    for (int i = 0; i < 5000; ++i) {
        file += "line " + std::to_string(i) + "\r\n";
        edited += (i >= 10 && i < 4990 ? "LINE " : "line ") + std::to_string(i) + "\n";
    }
    const std::string saved = SavedBytes(file, edited);
    EXPECT_EQ(EditableText(saved), edited);
    EXPECT_EQ(saved.substr(0, 14), "line 0\r\nline 1");
    EXPECT_EQ(saved.substr(saved.size() - 11), "line 4999\r\n");
}

}  // namespace
}  // namespace brimolet
