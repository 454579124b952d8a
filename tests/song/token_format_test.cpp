// Loosely typed note lines into 8-character tokens, and the kinds of lines.
#include "song/TokenFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

TEST(TokenFormat, LooseNotesBecomeTokensAndFormedOnesStay) {
    const struct {
        const char* typed;
        const char* formatted;
    } cases[] = {
        {"c4", "  C  4  "},
        {"C 8.", "  C  8. "},
        {"r16", "  R 16  "},
        {">c2", "> C  2  "},
        {"<<g#8.=", "<<G# 8.="},
        {"> d 4|", "> D  4 |"},
        {"c4 d4  e2", "  C  4    D  4    E  2  "},
        {"c4d8", "  C  4    D  8  "},
        {"f#12", "  F#12  "},
        {"c04", "  C 04  "},
        // Tokens already formed are kept byte for byte, loose ones between
        // them put in place; blanks after the last token go.
        {"  C  4  e4    F  4  ", "  C  4    E  4    F  4  "},
        {"  C 04  ", "  C 04  "},
        {"  C  4    D  4", "  C  4    D  4  "},
        {"  C  4 =  D  4  ", "  C  4 =  D  4  "},
        {"   ", ""},
        // A tie or dot typed in the wrong place moves to its own.
        {"  C  4= ", "  C  4 ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(FormatNoteLine(c.typed), std::optional<std::string>(c.formatted));
    }
}

TEST(TokenFormat, LinesThatAreNoNotesAreLeftAsTyped) {
    for (const char* line : {"c", "c#", "c123", "h4", "r#4", "Title of the song", "c4 x", "c4.x", ">", "c4\x1a"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(FormatNoteLine(line), std::nullopt);
    }
}

TEST(TokenFormat, FormattedNotesReadAsTheTypistMeant) {
    // The loose line and the tokens it becomes read as the same notes.
    const std::string header = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    const std::string expected = header + "  C  4  > D# 8. < E  2 =  E  2    R 16  >>A 16  ";
    const std::optional<std::string> formatted = FormatNoteLine("c4 >d#8. <e2= e2 r16 >>a16");
    ASSERT_TRUE(formatted);
    const Song a = ReadSong(header + *formatted, 50), b = ReadSong(expected, 50);
    ASSERT_EQ(a.Tracks[0].EventCount(), 12);
    ASSERT_EQ(b.Tracks[0].EventCount(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Tracks[0].Events[i].Message, b.Tracks[0].Events[i].Message);
        EXPECT_EQ(a.Tracks[0].Events[i].StartTime, b.Tracks[0].Events[i].StartTime);
        EXPECT_EQ(a.Tracks[0].Events[i].Tied, b.Tracks[0].Events[i].Tied);
    }
}

TEST(TokenFormat, OnlyNoteLinesOfTheTextAreFormatted) {
    const std::string text =
        "c4 title\n"  // not a note line that formats
        "{\nName: c4\nRhythm: 4/4\n}\n"
        "@1 V:0 N:c4\n"
        "c4 d4\n"
        "\n"
        "  E  4  f8\n"
        "\x1a"
        "c4\n";
    EXPECT_EQ(FormatSongText(text),
              "c4 title\n{\nName: c4\nRhythm: 4/4\n}\n@1 V:0 N:c4\n  C  4    D  4  \n\n  E  4    F  8  \n\x1a"
              "c4\n");
}

TEST(TokenFormat, LinesAreClassifiedAsTheReaderReadsThem) {
    const std::vector<std::pair<const char*, LineKind>> lines = {
        {"", LineKind::Empty},
        {"@1 V:0", LineKind::Track},
        {"{", LineKind::HeaderStart},
        {"@2 V:0", LineKind::Header},
        {"", LineKind::Empty},
        {" }", LineKind::Header},
        {"}", LineKind::HeaderEnd},
        {"  C  4  ", LineKind::Notes},
        {"{ ", LineKind::Notes},
        {"}\x1a junk", LineKind::HeaderEnd},
        {"\x1a rest", LineKind::AfterEnd},
        {"  C  4  ", LineKind::AfterEnd},
    };
    LineContext context;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ClassifyLine(lines[i].first, context), lines[i].second);
    }
}

}  // namespace
}  // namespace brimolet
