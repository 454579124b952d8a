// brimolet-convert run as a process, as a user runs it at a shell: what it
// leaves on disk and on the terminal when outputs fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "convert/Exporters.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = BRIMOLET_BINARY_DIR "/bin/brimolet-convert";

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProcessRun {
    int status;
    std::string err;
};

class ConvertProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(Converter)) << "build brimolet-convert first";
        dir = fs::path(::testing::TempDir()) /
              ("convert-process-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        song = Write("song.sng", "{\nName: Tune\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  4    E  2  \n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Runs the converter through the shell: `prefix` goes before it (shell
    // settings, environment), `redirect` after its arguments.
    ProcessRun Convert(const std::vector<std::string>& arguments, const std::string& redirect = ">/dev/null",
                const std::string& prefix = "") {
        std::string command = "cd " + Quoted(dir.string()) + " && " + prefix + " " + Quoted(Converter);
        for (const std::string& argument : arguments) command += " " + Quoted(argument);
        const fs::path errPath = dir / "stderr.txt";
        command += " " + redirect + " 2>" + Quoted(errPath.string());
        const int raw = std::system(command.c_str());
        ProcessRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(errPath)};
        fs::remove(errPath);
        return run;
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }

    // A limit on the size of the files the converter writes stands in for a
    // disk that fills up; the signal it raises is ignored, so the write fails.
    static std::string FileSizeLimit(int bytes) {
        return "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes);
    }

    // Silent whole notes (450 pixels each, bar lines only), then groups of
    // five sixteenths and eighths (158 pixels).
    std::string WriteLongSong(int silentNotes, int noteGroups) {
        std::string body = "{\nName: Long\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
        for (int i = 0; i < silentNotes; ++i) body += "  H  1  ";
        body += "\n";
        for (int i = 0; i < noteGroups; ++i) body += "  C 16    E 16    G  8  > C 16    D# 8  ";
        return Write("long.sng", body + "\n");
    }

    fs::path dir;
    std::string song;
};

TEST_F(ConvertProcessTest, AFullStandardOutputExitsOne) {
    for (const char* mode : {"--events", "--check"}) {
        SCOPED_TRACE(mode);
        const ProcessRun run = Convert({mode, song}, ">/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Unable to write to standard output\n");
    }
    EXPECT_EQ(Convert({"--help"}, ">/dev/full").status, 1);
    EXPECT_EQ(Convert({"--events", song}).status, 0);
}

TEST_F(ConvertProcessTest, AWriteThatFailsHalfWayKeepsTheOldOutput) {
    const std::string longSong = WriteLongSong(50, 30);  // one page of 27300 pixels
    for (const OutputType& type : OutputTypes()) {
        const std::string output = "old." + std::string(type.Extension);
        SCOPED_TRACE(output);
        Write(output, "old");
        const std::set<std::string> before = Names();
        const ProcessRun run = Convert({longSong, "-o", output}, ">/dev/null", FileSizeLimit(1024));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Unable to write to " + output + "\n");
        EXPECT_EQ(ReadAll(dir / output), "old");
        EXPECT_EQ(Names(), before);
    }
}

TEST_F(ConvertProcessTest, AScoreOfSeveralPagesIsWrittenWholeOrNotAtAll) {
    // Two pages: the first only bar lines, the second full of notes.
    const std::string longSong = WriteLongSong(70, 200);
    for (const char* page : {"long-1.png", "long-2.png"}) Write(page, page);
    const std::set<std::string> before = Names();
    // The first page fits under the limit, the second does not.
    ProcessRun run = Convert({longSong, "-o", "long.png"}, ">/dev/null", FileSizeLimit(60000));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to write to long-2.png\n");
    EXPECT_EQ(Names(), before);
    for (const char* page : {"long-1.png", "long-2.png"}) EXPECT_EQ(ReadAll(dir / page), page);

    run = Convert({longSong, "-o", "long.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(), before);
    for (const char* page : {"long-1.png", "long-2.png"})
        EXPECT_EQ(ReadAll(dir / page).substr(1, 3), "PNG") << page;
}

// Qt's complaints about a missing runtime folder mean nothing to the user.
TEST_F(ConvertProcessTest, DrawingTheScoreSaysNothingOnTheTerminal) {
    const ProcessRun run = Convert({song, "-o", "song.png"}, ">/dev/null", "env -u XDG_RUNTIME_DIR");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "song.png"));
}

}  // namespace
}  // namespace brimolet
