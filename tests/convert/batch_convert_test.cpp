// brimolet-convert --convert-to: many songs at once, each by its own run of
// the converter program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/BatchConvert.h"
#include "convert/Convert.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Program = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";

struct Result {
    int status;
    std::string out, err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class BatchConvert : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("batch-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "in" / "more");
        songs = {Write("in/one.sng", "{\nName: One\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0 N:Lead\n  C  4    E 12    G 12    C 12  \n"),
                 Write("in/two.tune.sng", "{\nName: Two\nRhythm: 4/4\nSpeed: 7\n}\n@2 V:5\n  G  2    R  8  > A  8.\n"),
                 Write("in/more/three", "{\nRhythm: 2/4\nSpeed: 4\n}\n@3 V:0\n  D  4 =  D  4  \n")};
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    static Result Run(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int status = RunConvert(arguments, out, err, {.Types = {}, .Program = Program});
        return {status, out.str(), err.str()};
    }

    fs::path dir;
    std::vector<std::string> songs;
};

TEST_F(BatchConvert, OutputPathsAreTheSongsNamesInTheFolder) {
    EXPECT_EQ(BatchOutputPath("out", "a/b/song.sng", "wav"), "out/song.wav");
    EXPECT_EQ(BatchOutputPath("out/", "two.tune.sng", "mid"), "out/two.tune.mid");
    EXPECT_EQ(BatchOutputPath("out", "plain", "mxl"), "out/plain.mxl");
}

TEST_F(BatchConvert, EachSongGetsTheBytesOfItsSingleConversion) {
    struct Case {
        std::string extension;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"mid", {}},
                          {".MID", {"--instrument", "73", "--tracks", "1,3", "--volume", "90"}},
                          {"wav", {"--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"}},
                          {"mxl", {}},
                          {"jsonl", {"-j", "1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const fs::path outdir = dir / ("out-" + c.extension.substr(c.extension.front() == '.'));
        std::vector<std::string> arguments = {"--convert-to", c.extension, "--outdir", outdir.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), songs.begin(), songs.end());
        const Result batch = Run(arguments);
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(batch.err, "") << "no progress bar when standard error is not a terminal";
        EXPECT_EQ(batch.out, "3 of 3 songs converted to " + outdir.string() + ", 0 failed\n");
        std::string extension = c.extension.substr(c.extension.front() == '.');
        for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& song : songs) {
            const fs::path written = BatchOutputPath(outdir.string(), song, extension);
            const fs::path alone = dir / ("alone." + extension);
            std::vector<std::string> single = {song, "-o", alone.string()};
            for (const std::string& option : c.options)
                if (option != "-j" && option != "1") single.push_back(option);
            ASSERT_EQ(Run(single).status, 0) << song;
            const std::string bytes = ReadFile(written);
            EXPECT_GT(bytes.size(), 10u) << written;
            EXPECT_TRUE(bytes == ReadFile(alone)) << written;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(outdir), fs::directory_iterator()), 3);
    }
}

TEST_F(BatchConvert, FailuresAreNamedWithTheirErrorAndLeaveNoFile) {
    const std::string bad = Write("in/bad.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  0  \n");
    const std::string missing = (dir / "in" / "missing.sng").string();
    const std::string twin = Write("in/more/one.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n");
    const std::string folder = (dir / "in" / "folder.sng").string();
    fs::create_directories(folder);
    const fs::path outdir = dir / "new" / "folder";
    const Result r = Run({"--convert-to", "mid", "--outdir", outdir.string(), "-j", "3", songs[0], bad, missing,
                          twin, folder, songs[1]});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 of 6 songs converted to " + outdir.string() + ", 4 failed\n");
    // In the order they finish: one line each.
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        bad + ":6:9: Floating point division by zero",
        missing + ": File not found",
        folder + " is a directory",  // named once, as a single conversion names it
        twin + ": " + (outdir / "one.mid").string() + " is also the output of " + songs[0],
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << r.err;
    EXPECT_TRUE(fs::exists(outdir / "one.mid"));
    EXPECT_TRUE(fs::exists(outdir / "two.tune.mid"));
    EXPECT_FALSE(fs::exists(outdir / "bad.mid"));
    EXPECT_FALSE(fs::exists(outdir / "missing.mid"));
    EXPECT_FALSE(fs::exists(outdir / "folder.mid"));
}

// A song of another format that converts with losses says them, as its
// single conversion does, and still counts as converted.
TEST_F(BatchConvert, WhatAConversionCouldNotKeepIsSaid) {
    const std::string ringtone = Write("in/ring.rtttl", "Ring:d=4,o=5,b=125:c,32d\n");
    const fs::path outdir = dir / "out";
    const Result r = Run({"--convert-to", "sng", "--outdir", outdir.string(), ringtone, songs[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 of 2 songs converted to " + outdir.string() + ", 0 failed\n");
    EXPECT_EQ(r.err, ringtone + ": 1 note moved onto the note values of the song format, by up to 60.0 ms\n" + ringtone +
                         ": tempo 125.0 BPM written as speed 3 (133.3 BPM)\n");
    EXPECT_TRUE(fs::exists(outdir / "ring.sng"));
}

// Every file of every song is known before any is written: one song's page
// is no other song's output, whichever comes first.
TEST_F(BatchConvert, ASongsPagesAreNoOtherSongsOutput) {
    std::string body = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 100; ++i) body += "  H  1  ";  // two pages
    const std::string longSong = Write("in/long.sng", body + "\n");
    const std::string shortSong = Write("in/long-1.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n");
    for (const bool longFirst : {true, false}) {
        SCOPED_TRACE(longFirst ? "long.sng first" : "long-1.sng first");
        const fs::path outdir = dir / (longFirst ? "out-long" : "out-short");
        const std::string first = longFirst ? longSong : shortSong, second = longFirst ? shortSong : longSong;
        const Result r = Run({"--convert-to", "png", "--outdir", outdir.string(), first, second});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "1 of 2 songs converted to " + outdir.string() + ", 1 failed\n");
        EXPECT_EQ(r.err, second + ": " + (outdir / "long-1.png").string() + " is also the output of " + first + "\n");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outdir)) names.insert(entry.path().filename().string());
        const std::set<std::string> expected =
            longFirst ? std::set<std::string>{"long-1.png", "long-2.png"} : std::set<std::string>{"long-1.png"};
        EXPECT_EQ(names, expected);
    }
}

// A conversion that a signal ends is named with the signal, and leaves no file.
TEST_F(BatchConvert, ASongEndedByASignalSaysWhich) {
    // The converter under a limit of the size of its files: SIGXFSZ.
    const std::string limited = Write("limited", "#!/bin/sh\nexec prlimit --core=0 --fsize=20000 " + Program + " \"$@\"\n");
    fs::permissions(limited, fs::perms::owner_all);
    BatchJob job;
    job.Program = limited;
    job.Songs = {songs[0]};
    job.Extension = "wav";
    job.OutputDir = (dir / "out").string();
    fs::create_directories(job.OutputDir);
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch(job, out, err), 1);
    EXPECT_EQ(err.str(), songs[0] + ": the conversion ended by SIGXFSZ\n");
    EXPECT_TRUE(fs::is_empty(job.OutputDir));
}

TEST_F(BatchConvert, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string out = (dir / "out").string();
    const Case cases[] = {
        {{"--convert-to", "xyz", "--outdir", out, songs[0]}, "--convert-to needs an output type, not 'xyz'"},
        {{"--convert-to", "wav", songs[0]}, "--convert-to needs --outdir DIR"},
        {{"--convert-to", "wav", "--outdir", out}, "--convert-to needs at least one song"},
        {{"--convert-to", "wav", "--outdir", out, "-j", "0", songs[0]}, "-j must be at least 1"},
        {{"--convert-to", "wav", "--outdir", out, "-j", "many", songs[0]}, "-j needs a whole number"},
        {{songs[0], "-o", "x.mid", "--outdir", out}, "--outdir only applies with --convert-to"},
        {{songs[0], "-o", "x.mid", "-j", "2"}, "-j only applies with --convert-to"},
        {{"--convert-to", "wav", "--outdir", out, "-o", "x.mid", songs[0]}, "exclude each other"},
        {{"--convert-to", "wav", "--outdir", out, "--instrument", "200", songs[0]}, "--instrument must be"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    // A folder that cannot be made is a failure of the run.
    const std::string file = Write("plain-file", "x");
    const Result r = Run({"--convert-to", "mid", "--outdir", file + "/sub", songs[0]});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Unable to create the folder " + file + "/sub", 0), 0u) << r.err;
}

TEST_F(BatchConvert, ASongNamedLikeAnOptionIsStillASong) {
    Write("in/-dash.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  E  4  \n");
    const std::string command =
        "cd '" + (dir / "in").string() + "' && " + Program + " --convert-to mid --outdir out -- -dash.sng 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, "1 of 1 song converted to out, 0 failed\n");
    EXPECT_TRUE(fs::exists(dir / "in" / "out" / "-dash.mid"));
}

TEST_F(BatchConvert, AProgressBarOnlyOnATerminal) {
    const std::string outdir = (dir / "out").string();
    std::string command = Program + " --convert-to mid --outdir '" + outdir + "'";
    for (const std::string& song : songs) command += " '" + song + "'";
    // script(1) gives the converter a terminal; its output is the terminal's.
    FILE* pipe = popen(("script -qec \"" + command + "\" /dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string terminal;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) terminal.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << terminal;
    EXPECT_NE(terminal.find("] 3/3"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("3 of 3 songs converted"), std::string::npos) << terminal;
}

}  // namespace
}  // namespace brimolet
