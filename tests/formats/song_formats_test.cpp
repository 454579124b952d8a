// The one entry for a file of any format: the extension picks the reader,
// and the Open dialog's filter offers every extension that is read.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/SongFormats.h"
#include "formats/SongOutput.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

TEST(SongFormats, TheExtensionPicksTheReader) {
    const std::pair<const char*, SongFormat> cases[] = {
        {"a.sng", SongFormat::Sng},           {"a", SongFormat::Sng},
        {"dir.mid/a", SongFormat::Sng},       {"a.txt", SongFormat::Sng},
        {"a.MID", SongFormat::Midi},          {"a.midi", SongFormat::Midi},
        {"a.rtttl", SongFormat::Rtttl},       {"a.imy", SongFormat::IMelody},
        {"a.musicxml", SongFormat::MusicXml}, {"dir/a.Xml", SongFormat::MusicXml},
        {"a.mxl", SongFormat::CompressedMusicXml}, {"tunes.ABC", SongFormat::Abc},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(FormatOfPath(path), format) << path;
    const std::string filter = OtherSongsFilter;
    for (const ReadableExtension& readable : ReadableExtensions) {
        const std::string pattern = std::string("*.") + readable.Extension;
        EXPECT_TRUE(filter.find(pattern + " ") != std::string::npos || filter.find(pattern + ")") != std::string::npos)
            << readable.Extension;
        EXPECT_EQ(FormatOfPath(std::string("x.") + readable.Extension), readable.Format) << readable.Extension;
    }
}

// The key a score names becomes the song text's Key: header, which the song
// read from it keeps; a MIDI file's too. A file that names none leaves it out.
TEST(SongFormats, TheKeyAFileNamesIsTheSongs) {
    const std::string musicXml =
        "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"><measure>"
        "<attributes><divisions>1</divisions><key><fifths>-2</fifths><mode>minor</mode></key></attributes>"
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration></note>"
        "</measure></part></score-partwise>";
    const struct {
        const char* name;
        std::string bytes;
        SongFormat format;
        std::optional<notation::KeySignature> key;
    } cases[] = {
        {"ABC", "X:1\nT:t\nM:4/4\nL:1/4\nK:Bb\nB d f b|\n", SongFormat::Abc, notation::KeySignature{-2, false}},
        {"ABC in D dorian", "X:1\nM:4/4\nL:1/4\nK:Ddor\nD F A d|\n", SongFormat::Abc, notation::KeySignature{0, false}},
        {"MusicXML", musicXml, SongFormat::MusicXml, notation::KeySignature{-2, true}},
        {"RTTTL", "t:d=4,o=5,b=100:c,d,e", SongFormat::Rtttl, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedSong converted = ConvertSongBytes(c.bytes, c.format);
        const Song song = ReadSong(converted.Text, 50);
        ASSERT_FALSE(song.Error) << converted.Text;
        EXPECT_EQ(song.Key, c.key) << converted.Text;
    }
}

// A score whose every time falls on a unit keeps its places as written, in
// the song text and in that song written again: here triplets after a
// sixteenth rest, which moved onto sixteenths before. A quintuplet's times
// fall between units and are moved onto the song's values, and said.
TEST(SongFormats, ScoresOnUnitsKeepTheirPlaces) {
    const std::string offBeatTriplets =
        "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"><measure>"
        "<attributes><divisions>12</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>"
        "<note><rest/><duration>3</duration></note>"
        "<note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration></note>"
        "<note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration></note>"
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration></note>"
        "<note><pitch><step>B</step><octave>4</octave></pitch><duration>9</duration></note>"
        "</measure></part></score-partwise>";
    const struct {
        const char* name;
        std::string bytes;
        SongFormat format;
        const char* notes;  // the track's note line
        bool moved;
    } cases[] = {
        {"ABC", "X:1\nM:2/4\nL:1/8\nK:C\nz/ (3ABc B3/2|]\n", SongFormat::Abc,
         "  R 16    A 12    B 12  > C 12    B  8. \n", false},
        {"MusicXML", offBeatTriplets, SongFormat::MusicXml, "  R 16    A 12    B 12  > C 12    B  8. \n", false},
        {"ABC quintuplet", "X:1\nM:2/4\nL:1/8\nK:C\n(5ABcBA A3|]\n", SongFormat::Abc, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedSong converted = ConvertSongBytes(c.bytes, c.format);
        const std::vector<std::string> lines = converted.Report.Lines();
        const bool moved = std::any_of(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.find("moved onto") != l.npos; });
        EXPECT_EQ(moved, c.moved) << converted.Text;
        if (!c.notes) continue;
        EXPECT_NE(converted.Text.find(std::string("@1 V:0\n") + c.notes), std::string::npos) << converted.Text;
        const Song song = ReadSong(converted.Text, 50);
        ASSERT_FALSE(song.Error) << converted.Text;
        const WrittenMelody again = WriteSongAs(MelodyFormat::Sng, song, TracksWithRecords(song), 50);
        EXPECT_EQ(again.Text, converted.Text);
        EXPECT_EQ(again.Report.Lines(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace brimolet
