// What the exports take from the timeline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "playback/offline/ExportSong.h"
#include "playback/timeline/OnePass.h"
#include "song/SongLoader.h"
#include "song/BrimoletError.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

using fixture::Append;
using fixture::AppendRest;

// Track 0 lays its notes end to end: the tied pair of key 60 fills 0 to 200 ms, the two silent
// entries 200 to 300, and key 62 300 to 400. The silent pairs send nothing but still push the last
// note back by 100 ms.
TEST(OnePass, SendsWhatPlaybackSendsWithoutSilentPairs) {
    auto store = fixture::EmptyStore();
    Append(*store, 0, 100.0, {.key = 60, .tied = true});
    Append(*store, 0, 100.0, {.key = 60, .tiedIn = true});
    AppendRest(*store, 0, 50.0);
    Append(*store, 0, 50.0, {.key = 0, .velocity = 0, .noteIndex = UnknownNoteIndex});
    Append(*store, 0, 100.0, {.key = 62, .velocity = 70});
    Append(*store, 1, 300.0, {.key = 48});  // not played
    Append(*store, 2, 200.0, {.key = 67, .velocity = 40});

    const auto played = [](int t) { return t != 1; };
    // Each value packs velocity, key and status byte from high to low, with the track in the
    // status's low digit: 0x284392 is velocity 40, key 67, note-on for track 2. The tie's join at
    // 100 ms has no entry.
    const std::vector<TimedMessage> expected = {
        {0.0, 0x323C90}, {0.0, 0x284392}, {200.0, 0x3C80}, {200.0, 0x4382}, {300.0, 0x463E90}, {400.0, 0x3E80},
    };
    EXPECT_EQ(MessagesOfOnePass(*store, played), expected);
    // Fails if the first pass leaves a changed position or record behind in the store.
    EXPECT_EQ(MessagesOfOnePass(*store, played), expected) << "a second export sees the same song";
}

TEST(SongMessages, TakesNameAndTempoFromTheFirstHeader) {
    struct Case {
        const char* name;
        const char* text;
        std::string songName;
        double quarterNoteMs;
        std::size_t messages;
    };
    // Two notes give four messages, an on and an off each; 270 ms is the quarter at speed 5, so
    // the second header's 10 must not replace it.
    const Case cases[] = {
        {"a later header changes the speed of later notes only",
         "{\nName:  First \nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n"
         "{\nName: Second\nRhythm: 4/4\nSpeed: 10\n}\n  D  4  \n",
         "First", 270.0, 4},
        {"no notes and no usable speed", "{\nRhythm: 4/4\nSpeed: fast\n}\n", "", 500.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ::testing::TempDir() + "export-" + std::to_string(getpid()) + ".sng";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // LoadSong opens the file.
        std::ofstream(path, std::ios::binary) << c.text;
        const ExportSong song = SongMessages(LoadSong(path, 50), [](int) { return true; });
        std::remove(path.c_str());
        EXPECT_EQ(song.Name, c.songName);
        EXPECT_EQ(song.QuarterNoteMs, c.quarterNoteMs);
        EXPECT_EQ(song.Messages.size(), c.messages);
    }
}

TEST(SongMessages, ReaderErrorsReachTheCaller) {
    EXPECT_THROW(SongMessages(LoadSong("/nonexistent/song.sng", 50), [](int) { return true; }), BrimoletError);
}

}  // namespace
}  // namespace brimolet
