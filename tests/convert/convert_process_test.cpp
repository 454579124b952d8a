// brimolet-convert run as a process, as a user runs it at a shell: what it
// leaves on disk and on the terminal when outputs fail.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "export/Exporters.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = BRIMOLET_BINARY_DIR "/bin/brimolet-convert";
// The whole converter, which brimolet-convert becomes for what draws or plays.
const std::string FullConverter = BRIMOLET_BINARY_DIR "/bin/brimolet-convert-full";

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
        dir = fs::path(::testing::TempDir()) / ("convert-process-" + std::to_string(::getpid()) + "-" +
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
                       const std::string& prefix = "", const std::string& program = Converter) {
        std::string command = "cd " + Quoted(dir.string()) + " && " + prefix + " " + Quoted(program);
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
    static std::string FileSizeLimit(int bytes) { return "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes); }

    // Silent whole notes (360 pixels each, bar lines only), then groups of
    // five sixteenths and eighths (158 pixels).
    std::string WriteLongSong(int silentNotes, int noteGroups, const std::string& name = "long.sng") {
        std::string body = "{\nName: Long\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
        for (int i = 0; i < silentNotes; ++i) body += "  H  1  ";
        body += "\n";
        for (int i = 0; i < noteGroups; ++i) body += "  C 16    E 16    G  8  > C 16    D# 8  ";
        return Write(name, body + "\n");
    }

    fs::path dir;
    std::string song;
};

extern "C" char** environ;

// Starts `command` (looked up on the PATH) in dir, without a shell, with the
// signals the converter handles at their default actions.
pid_t Spawn(const std::vector<std::string>& command, const fs::path& dir) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// brimolet-convert writes the outputs of text itself and hands the rest to
// the whole converter: every output, --events and --check come out as the
// whole converter makes them, with its exit status.
TEST_F(ConvertProcessTest, TheSmallConverterWritesWhatTheWholeOneWrites) {
    const std::string bad = Write("bad.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C 32  \n");
    fs::create_directories(dir / "small");
    fs::create_directories(dir / "whole");
    for (const OutputType& type : OutputTypes()) {
        const std::string name = "out." + std::string(type.Extension);
        SCOPED_TRACE(name);
        const ProcessRun small = Convert({song, "-o", "small/" + name});
        const ProcessRun whole = Convert({song, "-o", "whole/" + name}, ">/dev/null", "", FullConverter);
        ASSERT_EQ(small.status, 0) << small.err;
        ASSERT_EQ(whole.status, 0) << whole.err;
        // What the output could not keep names it.
        std::string said = small.err;
        for (std::size_t at; (at = said.find("small/")) != std::string::npos;) said.replace(at, 6, "whole/");
        EXPECT_EQ(said, whole.err);
        const std::string made = ReadAll(dir / "small" / name);
        EXPECT_FALSE(made.empty());
        // A PDF holds the moment it was made.
        if (type.Extension == "pdf") EXPECT_EQ(made.substr(0, 5), "%PDF-");
        else EXPECT_EQ(made, ReadAll(dir / "whole" / name));
    }
    // The score of bad.sng cannot be drawn: --check and a picture refuse it
    // with the note's place, a MIDI file is written.
    // Compressed MusicXML is read by the whole converter alone.
    ASSERT_EQ(Convert({song, "-o", "song.mxl"}).status, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--check", song, bad},
             {"--events", bad},
             {bad, "-o", "bad.png"},
             {bad, "-o", "bad.mid"},
             {"song.mxl", "-o", "mxl.sng"},
             {"--events", "song.mxl"},
             {"--convert-to", "jsonl", "--outdir", "many", song, "song.mxl"}}) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const ProcessRun small = Convert(arguments, ">small.txt");
        const ProcessRun whole = Convert(arguments, ">whole.txt", "", FullConverter);
        EXPECT_EQ(small.status, whole.status);
        EXPECT_EQ(small.err, whole.err);
        EXPECT_EQ(ReadAll(dir / "small.txt"), ReadAll(dir / "whole.txt"));
    }
    EXPECT_EQ(Convert({"--check", bad}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
    EXPECT_TRUE(fs::exists(dir / "bad.mid"));
}

// Without the whole converter beside it (or where it is installed), a
// picture fails with the reason and a text output is still written.
TEST_F(ConvertProcessTest, WithoutTheWholeConverterAPictureFailsClearly) {
    const fs::path alone = dir / "alone";
    fs::create_directories(alone);
    fs::copy_file(Converter, alone / "brimolet-convert");
    const std::string program = (alone / "brimolet-convert").string();
    const ProcessRun picture = Convert({song, "-o", "out.png"}, ">/dev/null", "", program);
    EXPECT_EQ(picture.status, 1);
    EXPECT_EQ(picture.err, "brimolet-convert: cannot run " + (alone / "brimolet-convert-full").string() +
                               ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_EQ(Convert({song, "-o", "out.mid"}, ">/dev/null", "", program).status, 0);
    EXPECT_TRUE(fs::exists(dir / "out.mid"));
}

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
    // RTTTL and iMelody write a long silence in a few bytes: more notes.
    const std::string notesSong = WriteLongSong(0, 200, "notes.sng");
    for (const OutputType& type : OutputTypes()) {
        const std::string output = "old." + std::string(type.Extension);
        SCOPED_TRACE(output);
        Write(output, "old");
        const std::set<std::string> before = Names();
        const bool terse = type.Extension == "rtttl" || type.Extension == "imy";
        const std::string input = terse ? notesSong : longSong;
        const ProcessRun run = Convert({input, "-o", output}, ">/dev/null", FileSizeLimit(1024));
        EXPECT_EQ(run.status, 1);
        // With the system's reason: a full disk says "No space left on device".
        EXPECT_EQ(run.err, "Unable to write to " + output + ": File too large\n");
        EXPECT_EQ(ReadAll(dir / output), "old");
        EXPECT_EQ(Names(), before);
    }
}

TEST_F(ConvertProcessTest, AScoreOfSeveralPagesIsWrittenWholeOrNotAtAll) {
    // Two pages: the first only bar lines, the second full of notes.
    const std::string longSong = WriteLongSong(70, 200);
    ProcessRun run = Convert({longSong, "-o", "long.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> before = Names();
    const std::string page1 = ReadAll(dir / "long-1.png"), page2 = ReadAll(dir / "long-2.png");
    EXPECT_EQ(page1.substr(1, 3), "PNG");
    // Different notes, so that new pages would show.
    WriteLongSong(70, 199);
    // The first page fits under the limit, the second does not.
    run = Convert({longSong, "-o", "long.png"}, ">/dev/null", FileSizeLimit(60000));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to write to long-2.png: File too large\n");
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(ReadAll(dir / "long-1.png") == page1);
    EXPECT_TRUE(ReadAll(dir / "long-2.png") == page2);

    run = Convert({longSong, "-o", "long.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(), before);
    EXPECT_FALSE(ReadAll(dir / "long-2.png") == page2);
}

// The pages of a score belong to the output they were written for: an
// export replaces its own earlier pages and removes those it no longer has,
// and never overwrites a file that is no page of it.
TEST_F(ConvertProcessTest, ScorePagesReplaceOnlyTheirOwnOutputsPages) {
    const std::string onePage = WriteLongSong(0, 1, "one.sng");
    const std::string twoPages = WriteLongSong(100, 1, "two.sng");
    const std::string threePages = WriteLongSong(170, 1, "three.sng");
    const std::string mine = "a picture of mine";
    struct Step {
        std::string song, output;
        int status;
        std::string err;
        std::set<std::string> pictures;  // the .png files afterwards
    };
    const Step steps[] = {
        // Some other file in a page's place is never overwritten.
        {twoPages, "o.png", 1, "Will not write o-1.png: it is not a page of o.png\n", {"o-1.png"}},
        {threePages, "p.png", 0, "", {"o-1.png", "p-1.png", "p-2.png", "p-3.png"}},
        // Fewer pages: the third goes.
        {twoPages, "p.png", 0, "", {"o-1.png", "p-1.png", "p-2.png"}},
        // One page: the numbered ones go.
        {onePage, "p.png", 0, "", {"o-1.png", "p.png"}},
        {threePages, "p.png", 0, "", {"o-1.png", "p-1.png", "p-2.png", "p-3.png"}},
        // The single page of p-1.png is not a page of p.png, and p.png's
        // pages are not p-1.png's: that p-1.png replaces only itself.
        {onePage, "p-1.png", 0, "", {"o-1.png", "p-1.png", "p-2.png", "p-3.png"}},
        {twoPages,
         "p.png",
         1,
         "Will not write p-1.png: it is not a page of p.png\n",
         {"o-1.png", "p-1.png", "p-2.png", "p-3.png"}},
    };
    Write("o-1.png", mine);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.song + " -o " + step.output);
        const ProcessRun run = Convert({step.song, "-o", step.output});
        EXPECT_EQ(run.status, step.status);
        EXPECT_EQ(run.err, step.err);
        std::set<std::string> pictures;
        for (const std::string& name : Names())
            if (name.ends_with(".png")) pictures.insert(name);
        EXPECT_EQ(pictures, step.pictures);
        EXPECT_EQ(ReadAll(dir / "o-1.png"), mine);
    }
}

// A score of several pages onto a symbolic link has its pages beside the
// file the link names, named after it; a folder in the output's place is an
// error however many pages the score has.
TEST_F(ConvertProcessTest, PagesFollowALinkAndAFolderInTheWayIsRefused) {
    const std::string onePage = WriteLongSong(0, 1, "one.sng");
    const std::string twoPages = WriteLongSong(100, 1, "two.sng");
    fs::create_directories(dir / "t");
    fs::create_directories(dir / "w");
    fs::create_symlink("../t/u.png", dir / "w" / "l.png");
    auto pictures = [&](const char* folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / folder)) names.insert(entry.path().filename().string());
        return names;
    };
    ProcessRun run = Convert({twoPages, "-o", "w/l.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pictures("t"), (std::set<std::string>{"u-1.png", "u-2.png"}));
    EXPECT_EQ(pictures("w"), std::set<std::string>{"l.png"});
    // One page through the link: written where it points, the two pages go.
    run = Convert({onePage, "-o", "w/l.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pictures("t"), std::set<std::string>{"u.png"});
    EXPECT_TRUE(fs::is_symlink(dir / "w" / "l.png"));
    run = Convert({twoPages, "-o", "w/l.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pictures("t"), (std::set<std::string>{"u-1.png", "u-2.png"}));

    for (const std::string& song : {onePage, twoPages}) {
        fs::create_directories(dir / "d.png");
        run = Convert({song, "-o", "d.png"});
        EXPECT_EQ(run.status, 1) << song;
        EXPECT_EQ(run.err, "d.png is a directory\n") << song;
        EXPECT_FALSE(fs::exists(dir / "d-1.png")) << song;
        EXPECT_TRUE(fs::is_empty(dir / "d.png")) << song;
    }
}

// A conversion killed outright leaves its hidden folder; the next
// conversion to the same output removes it.
TEST_F(ConvertProcessTest, TheNextConversionRemovesWhatAKilledOneLeft) {
    std::string body = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 2400; ++i) body += "  C  4  ";
    const std::string longSong = Write("eleven.sng", body + "\n");
    const std::set<std::string> before = Names();
    const pid_t pid = Spawn({"prlimit", "--core=0", Converter, longSong, "-o", "out.wav"}, dir);
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Killed once its hidden folder is there, in the middle of the render.
    auto hasFolder = [&] {
        for (const std::string& name : Names())
            if (name.ends_with(".tmp")) return true;
        return false;
    };
    while (!hasFolder() && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_NE(Names(), before) << "the killed conversion left its folder";

    const ProcessRun run = Convert({song, "-o", "out.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> expected = before;
    expected.insert("out.wav");
    EXPECT_EQ(Names(), expected);
}

// A conversion ended by a signal removes its temporary file first, then
// ends as the signal says.
TEST_F(ConvertProcessTest, AnInterruptedConversionLeavesNoTemporaryFile) {
    // Eleven minutes of quarter notes: seconds of rendering.
    std::string body = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 2400; ++i) body += "  C  4  ";
    const std::string longSong = Write("eleven.sng", body + "\n");
    const std::set<std::string> before = Names();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        // No core file; SIGXFSZ comes from a limit on the size of a file.
        std::vector<std::string> command = {"prlimit", "--core=0"};
        if (signal == SIGXFSZ) command.push_back("--fsize=1000000");
        command.insert(command.end(), {Converter, longSong, "-o", "out.wav"});
        const pid_t pid = Spawn(command, dir);
        ASSERT_GT(pid, 0);
        int status = 0;
        if (signal != SIGXFSZ) {
            // Sent once the temporary file is there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (Names() == before && std::chrono::steady_clock::now() < deadline &&
                   ::waitpid(pid, &status, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_NE(Names(), before) << "no temporary file";
            ::kill(pid, signal);
        }
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Names(), before);
    }
}

// A song swapped for a named pipe between the check and the open is refused
// as a pipe is, never waited on (a pipe without a writer would hold the open
// for ever).
TEST_F(ConvertProcessTest, ASongSwappedForAPipeIsRefusedWithoutWaiting) {
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> swapping{true};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (swapping) {
            ::renameat2(AT_FDCWD, song.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
            ++swaps;
        }
    });
    // Swapping already, also on a loaded machine.
    while (swaps < 1000) std::this_thread::yield();
    constexpr int Checks = 8000;
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), Checks, "song.sng");
    const ProcessRun run = Convert(arguments, ">" + Quoted((dir / "out.txt").string()), "timeout 120");
    swapping = false;
    swapper.join();
    EXPECT_NE(run.status, 124) << "the check waited on the pipe";
    EXPECT_EQ(run.err, "") << run.status;
    std::istringstream lines(ReadAll(dir / "out.txt"));
    int read = 0, refused = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "song.sng is not a regular file") {
            ++refused;
        } else {
            EXPECT_EQ(line, "song.sng: ok");
            ++read;
        }
    }
    EXPECT_EQ(read + refused, Checks);
    EXPECT_GT(refused, 0);
}

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

// --scale 2 draws the score as a screen of two device pixels per pixel shows
// it: twice as wide and high, so a page of 30000 file pixels holds half as much.
TEST_F(ConvertProcessTest, AScaleOfTwoWritesTheScoreTwiceAsLargeOnPagesAsWide) {
    const std::string longSong = WriteLongSong(50, 30);  // one page, over 15000 pixels
    ASSERT_EQ(Convert({longSong, "-o", "one.png"}).status, 0);
    ASSERT_EQ(Convert({longSong, "-o", "two.png", "--scale", "2"}).status, 0);
    const auto [width, height] = PngSize(ReadAll(dir / "one.png"));
    ASSERT_GT(width, 15000u);
    ASSERT_LE(width, 30000u);
    EXPECT_EQ(height, 380u);
    EXPECT_FALSE(fs::exists(dir / "two.png"));
    EXPECT_EQ(PngSize(ReadAll(dir / "two-1.png")), std::make_pair(30000u, 760u));
    EXPECT_EQ(PngSize(ReadAll(dir / "two-2.png")), std::make_pair(2 * width - 30000u, 760u));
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
