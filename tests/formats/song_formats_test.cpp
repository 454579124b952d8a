// The one entry for a file of any format: the extension picks the reader,
// and the Open dialog's filter offers every extension that is read.
#include <gtest/gtest.h>

#include "formats/SongFormats.h"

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

}  // namespace
}  // namespace brimolet
