// brimolet-convert SONG -o OUT.png, run as the user runs it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "song/SongLoader.h"

namespace brimolet::test {
namespace {

const QString Converter = QStringLiteral(BRIMOLET_BINARY_DIR "/bin/brimolet-convert");

struct ConvertRun {
    // The exit code, or -1 after a crash, so that a crash can't pass for an expected 0 or 1.
    int status;
    std::string err;
};

// Waits for the program to end, up to 60 seconds, before its exit code and error text are read.
// EXPECT is used because gtest's ASSERT macros can't stand in a function that returns a value.
ConvertRun Convert(const QStringList& arguments) {
    QProcess process;
    process.start(Converter, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << "brimolet-convert did not finish";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
}

// gtest builds a new fixture for each test, so the directory starts empty and one test's pictures
// are not counted in another.
class ConvertPngTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(Converter)) << "build brimolet-convert first: " << Converter.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    // Opened without QIODevice::Text, so the CRLF line ends are written as given. The QFile closes
    // on return, which flushes the text before the converter reads it.
    std::string Write(const char* name, const std::string& text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path.toStdString();
    }
    // The filter leaves out the song file, which lies in the same directory.
    QStringList Files() const { return QDir(dir.path()).entryList({"*.png"}, QDir::Files, QDir::Name); }
    QTemporaryDir dir;
};

std::string Song(const std::string& body) {
    return "{\r\nName: Test\r\nRhythm: 3/4\r\nSpeed: 5\r\nShift: 0\r\n}\r\n" + body;
}

TEST_F(ConvertPngTest, WritesTheScoreWithUnlistedTracksGreyed) {
    const std::string song = Write("two.sng", Song("@1 V:0 N:A\r\n  E  4    F# 8    G  2  \r\n"
                                                   "@2 V:0 N:B\r\n< C  2    D  4  \r\n"));
    const ConvertRun run = Convert({QString::fromStdString(song), "-o", dir.filePath("two.png"), "--tracks", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Files(), QStringList{"two.png"});

    // The same picture drawn here, with track 2 unchecked.
    HandStore hs;
    SongState window;
    // The type needs its namespace here, because the function Song above hides it.
    const brimolet::Song loaded = LoadSong(song, 50);
    window.Apply(loaded, true);
    hs.Store() = loaded;
    CheckedTracks checked{};
    // Index 0 is the track that the command line calls 1.
    checked[0] = true;
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, window.BeatsPerBar, window.BeatUnit, surface);
    const QImage written(dir.filePath("two.png"));
    EXPECT_EQ(written.height(), 380);
    // Record 2 is the second note-on, as each note takes two records. Track 2's D follows a half
    // note, 540 ms at speed 5, so it stands at 540 / 3 + 80 = 260; track 1 ends earlier, at 215.
    EXPECT_EQ(written.width(), hs.Column(1, 2) + 50);
    EXPECT_EQ(FirstDifference(written, Whole(surface)), "");
    // Track 2's greyed look differs from its normal look.
    checked[1] = true;
    // Without this second drawing, the match above would also pass if the checked flags changed
    // nothing.
    RenderScore(hs.Store(), checked, window.BeatsPerBar, window.BeatUnit, surface);
    EXPECT_NE(FirstDifference(written, Whole(surface)), "");
}

TEST_F(ConvertPngTest, WideScoreIsWrittenAsNumberedPages) {
    std::string body = "@1 V:0 N:A\r\n";
    for (int i = 0; i < 200; ++i) body += "  E  4    F  4    G  4    A  4  \r\n";
    const std::string song = Write("long.sng", Song(body));
    const ConvertRun run = Convert({QString::fromStdString(song), "-o", dir.filePath("long.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    const QStringList files = Files();
    ASSERT_GE(files.size(), 2);
    int total = 0;
    // Looking up as many numbered names as there are files also rules out an unnumbered picture
    // beside them.
    for (int page = 1; page <= files.size(); ++page) {
        const QString name = QString("long-%1.png").arg(page);
        ASSERT_TRUE(files.contains(name)) << name.toStdString();
        const QImage image(dir.filePath(name));
        EXPECT_EQ(image.height(), 380);
        if (page < files.size()) {
            EXPECT_EQ(image.width(), 30000);
        }
        total += image.width();
    }
    HandStore hs;
    SongState window;
    const brimolet::Song loaded = LoadSong(song, 50);
    window.Apply(loaded, true);
    hs.Store() = loaded;
    // The last record is a note-off, which shares its note-on's column. The 800th quarter starts
    // at 799 * 270 ms, column 71990, so the pages add up to 72040.
    EXPECT_EQ(total, hs.Column(0, hs.Store().Tracks[0].EventCount() - 1) + 50);
}

TEST_F(ConvertPngTest, RenderErrorWritesNothingAndExitsOne) {
    const std::string song = Write("bad.sng", Song("@1 V:0 N:A\r\n  E  4    E 32    F  4  \r\n"));
    const ConvertRun run = Convert({QString::fromStdString(song), "-o", dir.filePath("bad.png")});
    // Exactly 1 means the program reported the error itself; a crash would give -1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'' is not a valid integer value"), std::string::npos) << run.err;
    EXPECT_TRUE(Files().isEmpty());
}

}  // namespace
}  // namespace brimolet::test
