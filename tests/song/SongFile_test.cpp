// LoadSong on real files: opening, read errors, byte-exact lines, and the
// bundled example songs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

// Runs LoadSong on files in a temporary folder and checks the message, the tracks and the window
// state it leaves. SetUp first loads a one-note song on the second track, so that a later failure
// shows whether the earlier song survived. Load turns a BrimoletError into its text and success
// into an empty string, and ExpectUnchanged compares the state with what SetUp left. A path that
// cannot be opened changes nothing, while a read that fails after opening has already cleared the
// old song.
class SongFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("song-file-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // A song loaded before, which a failed open must leave alone.
        LoadSongBytes("{\nName: Before\nRhythm:4/4\nSpeed:5\n}\n@2 V:0\n  C  4  ", true, 50, window, *store);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps carriage returns and Ctrl-Z as given, and the unnamed stream closes with
    // its statement, so the file is complete on return.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Load(const std::string& path) {
        try {
            LoadSong(path, true, 50, window, *store);
            return {};
        } catch (const BrimoletError& e) {
            return e.what();
        }
    }
    // One note makes an on and an off event, hence 2, and the name keeps the blank after its
    // colon. RenderCount still at 1 means the failed load did not render again.
    void ExpectUnchanged() {
        EXPECT_EQ(store->Tracks[1].EventCount, 2);
        EXPECT_EQ(window.Name, " Before");
        EXPECT_EQ(window.RenderCount, 1);
        EXPECT_TRUE(window.Switches[1].Checked);
    }

    fs::path dir;
    std::unique_ptr<TrackStore> store = std::make_unique<TrackStore>();
    SongState window;
};

TEST_F(SongFileTest, AFileThatCannotBeOpenedChangesNothing) {
    EXPECT_EQ(Load((dir / "missing.sng").string()), "File not found");
    ExpectUnchanged();
    EXPECT_EQ(Load((Write("plain", "x") / "below.sng").string()), "File not found");
    ExpectUnchanged();
    EXPECT_EQ(Load(""), "No song has been opened");
    ExpectUnchanged();
    // 21 is EISDIR on Linux. Unlike the read error on /proc/self/mem below, this one must come
    // before the old song is touched.
    EXPECT_EQ(Load(dir.string()), "I/O error 21");
    ExpectUnchanged();
}

TEST_F(SongFileTest, ErrorsNameTheSongAndWhereInIt) {
    struct Case {
        std::string path;
        int line, column;
    };
    // A file that was not opened has no position, so both numbers are 0. In the second song the
    // fault is on the sixth line, in the record of D, which starts after the eight characters of "
    // C  4  ": column 9, counted from 1.
    const Case cases[] = {
        {(dir / "missing.sng").string(), 0, 0},
        {Write("bad.sng", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4    D  0  \n").string(), 6, 9},
    };
    for (const Case& c : cases) {
        try {
            LoadSong(c.path, true, 50, window, *store);
            // Without this, a load that throws nothing would skip the checks in the catch and
            // pass.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const BrimoletError& e) {
            EXPECT_EQ(e.Where().Song, c.path);
            EXPECT_EQ(e.Where().Line, c.line) << c.path;
            EXPECT_EQ(e.Where().Column, c.column) << c.path;
        }
    }
}

TEST_F(SongFileTest, AnUnreadableFileIsAccessDenied) {
    const fs::path path = Write("locked.sng", "{\n}\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Root reads everything: look at the file as an ordinary user instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The message is kept and checked further down, so that root's id is back before a failed
    // check or TearDown.
    const std::string message = Load(path.string());
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(message, "File access denied");
    ExpectUnchanged();
}

TEST_F(SongFileTest, AReadErrorStillRunsTheCompletion) {
    // Reading this file's first page fails: nothing is mapped at address 0.
    EXPECT_EQ(Load("/proc/self/mem"), "I/O error 5");
    // This file did open, so the old song is gone: its track is empty, its switch is off, and the
    // completion rendered once more.
    EXPECT_EQ(store->Tracks[1].EventCount, 0);
    EXPECT_FALSE(window.Switches[1].Checked);
    EXPECT_EQ(window.RenderCount, 2);
}

TEST_F(SongFileTest, ReadsLinesByteExactAndWhole) {
    const std::string longName(3 * 1024 * 1024, 'n');
    const fs::path path = Write("crlf.sng", "{\r\nName:" + longName + "\r\nRhythm: 3/4\r\nSpe\red: 5\r\n}\r\n@1 V:0\r\n" +
                                                "  C  4    D  4\x1A" "  E  4  \r\n  F  4  \r\r\n\x1A  G  4  \r\n");
    ASSERT_EQ(Load(path.string()), "");
    EXPECT_EQ(window.Name, longName);
    EXPECT_EQ(window.Speed, " 5");
    // Five notes are written but three count: C, D and F. Ctrl-Z ends D's line right after the 4,
    // which drops E and leaves no trailing blank in D's length; the one opening the last line
    // drops G.
    ASSERT_EQ(store->Tracks[0].EventCount, 6);
    EXPECT_EQ(store->Tracks[0].Events[2].DurationText.View(), "4");
    EXPECT_EQ(store->Tracks[0].Events[4].NoteIndex, 8);
    EXPECT_EQ(store->Tracks[0].TrackTime, 810.0);
}

// Every example loads, and the loaded tracks hold the store's invariants.
TEST_F(SongFileTest, TheExampleSongsLoad) {
    const std::set<std::string> Listed = {"1", "2", "2.", "4", "4.", "8", "8.", "12", "16"};
    int songs = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(BRIMOLET_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".sng") continue;
        ++songs;
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_EQ(Load(entry.path().string()), "");
        int used = 0;
        for (int t = 0; t < TrackCount; ++t) {
            const Track& track = store->Tracks[t];
            used += track.EventCount != 0;
            // Events come in on/off pairs, so the loop below may read i + 1 without passing the
            // end.
            ASSERT_EQ(track.EventCount % 2, 0);
            double time = 0;
            for (int i = 0; i < track.EventCount; i += 2) {
                const NoteEvent& on = track.Events[i];
                const NoteEvent& off = track.Events[i + 1];
                ASSERT_TRUE(on.IsNoteOn && !off.IsNoteOn);
                ASSERT_EQ(on.Index, i);
                ASSERT_EQ(off.Index, i + 1);
                // Compared without tolerance: a note starts at the very value where the one before
                // it ended, so even a rounding difference is a fault.
                ASSERT_EQ(on.StartTime, time);
                ASSERT_GT(off.StartTime, on.StartTime);
                ASSERT_EQ(on.X, off.X);
                ASSERT_EQ(on.DurationText, off.DurationText);
                ASSERT_NE(on.NoteIndex, UnknownNoteIndex) << "record " << i;
                // Only values the score has glyphs for.
                std::string_view value = on.DurationText.View();
                while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
                ASSERT_TRUE(Listed.count(std::string(value))) << "record " << i << " '" << value << "'";
                time = off.StartTime;
            }
            EXPECT_EQ(track.TrackTime, time);
        }
        EXPECT_GE(used, 1);
        EXPECT_GT(window.BeatsPerBar, 0);
    }
    // Guards against a folder with no songs, where the loop would check nothing and still pass.
    EXPECT_GE(songs, 3);
}

}  // namespace
}  // namespace brimolet
