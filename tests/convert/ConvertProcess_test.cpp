// brimolet-convert run as a process, as a user runs it at a shell: what it
// leaves on disk and on the terminal when outputs fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Qt's complaints about a missing runtime folder mean nothing to the user.
TEST_F(ConvertProcessTest, DrawingTheScoreSaysNothingOnTheTerminal) {
    const ProcessRun run = Convert({song, "-o", "song.png"}, ">/dev/null", "env -u XDG_RUNTIME_DIR");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "song.png"));
}

}  // namespace
}  // namespace brimolet
