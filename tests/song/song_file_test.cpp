// LoadSong on real files: opening, read errors, byte-exact lines, and the
// bundled example songs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "song/SongFile.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

// Loads real files and checks both the song and what a window would show of it. Load passes the
// path to LoadSong; if that returns, Show stores the song, applies it to the window's state and
// counts it, even when the song carries an error. If it throws, nothing is stored or shown. SetUp
// shows one song first, so a load that must change nothing is checked against that song and a
// count of one.
class SongFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep the folders of parallel runs and of other tests
        // apart.
        dir = fs::path(::testing::TempDir()) / ("song-file-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // A song loaded before, which a failed open must leave alone.
        Show(ReadSong("{\nName: Before\nRhythm:4/4\nSpeed:5\n}\n@2 V:0\n  C  4  ", 50));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is closed at the end of its statement, so the file is complete when its path is
    // returned.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Takes a song that was read as the window does: it is shown, also with an error.
    void Show(Song read) {
        // Stored first, so that the window is filled from the song the tests look at afterwards.
        song = std::move(read);
        window.Apply(song, true);
        ++shown;
    }
    // Errors arrive in two ways: thrown, when there is no song to show, or inside the returned
    // song, which is then shown as far as it was read. Both become the text returned here, which
    // is empty for a clean load.
    std::string Load(const std::string& path) {
        try {
            Show(LoadSong(path, 50, window.Speed));
            return song.Error ? song.Error->what() : "";
        } catch (const BrimoletError& e) {
            return e.what();
        }
    }
    // The values come from the song of SetUp: its track @2 is index 1, and its one note makes two
    // events, on and off. The name keeps the space after the colon.
    void ExpectUnchanged() {
        EXPECT_EQ(song.Tracks[1].EventCount(), 2);
        EXPECT_EQ(window.Name, " Before");
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(window.Switches[1].Checked);
    }

    fs::path dir;
    Song song;
    SongState window;
    int shown = 0;  // songs read and shown
};

TEST_F(SongFileTest, AFileThatCannotBeOpenedChangesNothing) {
    EXPECT_EQ(Load((dir / "missing.sng").string()), "File not found");
    ExpectUnchanged();
    // Here a plain file stands where a folder should be. The system reports that differently from
    // a missing file, but the message is the same.
    EXPECT_EQ(Load((Write("plain", "x") / "below.sng").string()), "File not found");
    ExpectUnchanged();
    EXPECT_EQ(Load(""), "No song has been opened");
    ExpectUnchanged();
    EXPECT_EQ(Load(dir.string()), dir.string() + " is a directory");
    ExpectUnchanged();
}

TEST_F(SongFileTest, ErrorsNameTheSongAndWhereInIt) {
    struct Case {
        std::string path;
        int line, column;
    };
    const Case cases[] = {
        {(dir / "missing.sng").string(), 0, 0},
        {Write("bad.sng", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4    D  0  \n").string(), 6, 9},
    };
    for (const Case& c : cases) {
        std::optional<BrimoletError> error;
        try {
            error = LoadSong(c.path, 50).Error;
        } catch (const BrimoletError& e) {
            error = e;
        }
        // Fatal, because the lines below read the error.
        ASSERT_TRUE(error) << c.path << " loaded";
        EXPECT_EQ(error->Where().Song, c.path);
        EXPECT_EQ(error->Where().Line, c.line) << c.path;
        EXPECT_EQ(error->Where().Column, c.column) << c.path;
    }
}

// Opening a pipe or a terminal waits for a writer and a device may never
// end: anything but a regular file is refused before it is opened.
TEST_F(SongFileTest, OnlyRegularFilesAreOpened) {
    // The pipe has no writer, so opening it for reading in the ordinary way would block.
    const fs::path fifo = dir / "pipe.sng";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (dir / "link.sng").c_str()), 0);
    const struct {
        std::string path, message;
    } cases[] = {
        {fifo.string(), fifo.string() + " is not a regular file"},
        {(dir / "link.sng").string(), (dir / "link.sng").string() + " is not a regular file"},
        {"/dev/zero", "/dev/zero is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {(dir / ".").string(), (dir / ".").string() + " is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Loads on another thread, so that a blocked open shows as a timeout instead of hanging
        // the whole test program.
        auto loading = std::async(std::launch::async, [&] { return Load(c.path); });
        if (loading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            // Let a blocked open of the pipe go on, so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the load blocked";
        }
        // get also waits for the loading thread to finish, so the fixture's members can be read
        // here without a race.
        EXPECT_EQ(loading.get(), c.message);
        ExpectUnchanged();
    }
}

TEST_F(SongFileTest, AFileLargerThanTheLimitIsRefusedUnread) {
    const fs::path path = Write("huge.sng", "{\n");
    fs::resize_file(path, SongFileLimitBytes + 1);  // sparse: costs no disk
    EXPECT_EQ(Load(path.string()), path.string() +
                                       " is too large for a song: " + std::to_string(SongFileLimitBytes + 1) +
                                       " bytes, the limit is " + std::to_string(SongFileLimitBytes) + " bytes");
    ExpectUnchanged();
    // Exactly the limit is still allowed; one byte more was refused above.
    fs::resize_file(path, SongFileLimitBytes);
    EXPECT_EQ(Load(path.string()), "");  // read whole: one header line that never ends
}

TEST_F(SongFileTest, AFileThatGrowsPastTheLimitWhileReadFails) {
    const fs::path path = Write("growing.sng", std::string(100, 'x'));
    // The file has 100 bytes when it is opened, so the check of its size against 150 passes. The
    // append comes afterwards, and only the reading can notice it.
    SongFileSource source(path.string(), 150);
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(100, 'y');
    // Counts chunks, not bytes. It stays 0: not even the first 100 bytes, which are within the
    // limit, are handed out.
    std::uintmax_t got = 0;
    try {
        while (!source.NextChunk().empty()) got += 1;
        ADD_FAILURE() << "read to the end";
    } catch (const BrimoletError& e) {
        EXPECT_EQ(e.what(), path.string() + " is too large for a song: 200 bytes, the limit is 150 bytes");
    }
    EXPECT_EQ(got, 0u);
}

TEST_F(SongFileTest, AnUnreadableFileIsAccessDenied) {
    const fs::path path = Write("locked.sng", "{\n}\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Root reads everything: look at the file as an ordinary user instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // Load returns the error as text, so root is restored before anything is checked.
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
    // Unlike a failed open, this replaces the song shown before: the returned song has no events,
    // and it is the second one shown after that of SetUp.
    EXPECT_EQ(song.Tracks[1].EventCount(), 0);
    EXPECT_FALSE(window.Switches[1].Checked);
    EXPECT_EQ(shown, 2);
}

TEST_F(SongFileTest, ReadsLinesByteExactAndWhole) {
    // Three mebibytes on one line, so the name comes back whole only if no fixed line length cuts
    // it.
    const std::string longName(3 * 1024 * 1024, 'n');
    const fs::path path =
        Write("crlf.sng", "{\r\nName:" + longName + "\r\nRhythm: 3/4\r\nSpe\red: 5\r\n}\r\n@1 V:0\r\n" +
                              "  C  4    D  4\x1A"
                              "  E  4  \r\n  F  4  \r\r\n\x1A  G  4  \r\n");
    ASSERT_EQ(Load(path.string()), "");
    EXPECT_EQ(window.Name, longName);
    // The carriage return inside the key is dropped, so the line still counts as Speed; the space
    // after the colon stays in the value.
    EXPECT_EQ(window.Speed, " 5");
    // Two events for a note make three notes, although the text has five records: what follows a
    // Ctrl-Z is not all read.
    ASSERT_EQ(song.Tracks[0].EventCount(), 6);
    // The second record ends at the Ctrl-Z right after its 4, so its duration text has no space
    // after it.
    EXPECT_EQ(song.Tracks[0].Events[2].DurationText.View(), "4");
    EXPECT_EQ(song.Tracks[0].Events[4].NoteIndex, 8);
    // Three notes of the same value 4, at 270 each.
    EXPECT_EQ(song.Tracks[0].TrackTime, 810.0);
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
            const Track& track = song.Tracks[t];
            used += track.EventCount() != 0;
            // Events come in pairs of on and off, which is also what keeps the i + 1 below within
            // the track.
            ASSERT_EQ(track.EventCount() % 2, 0);
            double time = 0;
            for (int i = 0; i < track.EventCount(); i += 2) {
                const NoteEvent& on = track.Events[i];
                const NoteEvent& off = track.Events[i + 1];
                ASSERT_TRUE(on.IsNoteOn && !off.IsNoteOn);
                ASSERT_EQ(on.Index, i);
                ASSERT_EQ(off.Index, i + 1);
                // Exact comparison of doubles is right here: each note has to start at the very
                // value at which the one before it ended, with no gap or rounding between them.
                ASSERT_EQ(on.StartTime, time);
                ASSERT_GT(off.StartTime, on.StartTime);
                ASSERT_EQ(on.DurationText, off.DurationText);
                ASSERT_NE(on.NoteIndex, UnknownNoteIndex) << "record " << i;
                // Only values the score has glyphs for.
                std::string_view value = on.DurationText.View();
                while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
                // Compared without the trailing spaces, which pad a value to the width of its
                // column.
                ASSERT_TRUE(Listed.count(std::string(value))) << "record " << i << " '" << value << "'";
                time = off.StartTime;
            }
            EXPECT_EQ(track.TrackTime, time);
        }
        // A song whose tracks are all empty would pass the loop above without a single check.
        EXPECT_GE(used, 1);
        EXPECT_GT(window.BeatsPerBar, 0);
    }
    // Keeps the test from passing on a folder where no songs are found.
    EXPECT_GE(songs, 3);
}

}  // namespace
}  // namespace brimolet
