// The one entry for a file of any format: the extension picks the reader,
// and the Open dialog's filter offers every extension that is read.
#include <gtest/gtest.h>

#include "formats/SongFormats.h"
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

}  // namespace
}  // namespace brimolet
