// brimolet-convert --convert-to: many songs at once on worker threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/BatchConvert.h"
#include "convert/Convert.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

// The built converter, for the tests that need a process of its own: a file size limit, a signal,
// a terminal or a working directory. The other tests call RunConvert or RunBatch inside the test
// process.
const std::string Program = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";

// What one call of RunConvert gave, with the two streams kept apart so that each can be compared
// whole. RunCommand below merges them instead.
struct Result {
    int status;
    std::string out, err;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so two missing files would compare equal.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a folder of its own with three songs to convert. Tests put their outputs under
// `dir` too, so that TearDown removes them with the songs.
class BatchConvert : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests apart that run at the same time in the
        // same temporary folder.
        dir = fs::path(::testing::TempDir()) / ("batch-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Has to come before Write, which opens its file without creating folders or checking that
        // it opened.
        fs::create_directories(dir / "in" / "more");
        // Tests rely on this order: songs[0] is one.sng, songs[1] is two.tune.sng, songs[2] is
        // three. The names differ on purpose in what an output name is made from: a plain
        // extension, a second dot in the name, and no extension in a deeper folder.
        songs = {Write("in/one.sng",
                       "{\nName: One\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0 N:Lead\n  C  4    E 12    G 12    C 12  \n"),
                 Write("in/two.tune.sng", "{\nName: Two\nRhythm: 4/4\nSpeed: 7\n}\n@2 V:5\n  G  2    R  8  > A  8.\n"),
                 Write("in/more/three", "{\nRhythm: 2/4\nSpeed: 4\n}\n@3 V:0\n  D  4 =  D  4  \n")};
    }
    void TearDown() override { fs::remove_all(dir); }

    // `name` is relative to `dir`. The stream is a temporary, so the file is flushed and closed at
    // the end of that statement, before a converter can read it.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // The status is 0 when every song was converted, 1 when a song or the output folder failed,
    // and 2 for wrong arguments, as the tests below expect.
    static Result Run(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int status = RunConvert(arguments, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path dir;
    std::vector<std::string> songs;
};

TEST_F(BatchConvert, OutputPathsAreTheSongsNamesInTheFolder) {
    // The song's own folder is dropped, so songs from different folders can end up with the same
    // output path.
    EXPECT_EQ(BatchOutputPath("out", "a/b/song.sng", "wav"), "out/song.wav");
    // Only the last extension is replaced, and a slash already at the end of the folder is not
    // doubled.
    EXPECT_EQ(BatchOutputPath("out/", "two.tune.sng", "mid"), "out/two.tune.mid");
    EXPECT_EQ(BatchOutputPath("out", "plain", "mxl"), "out/plain.mxl");
}

// Converts the three songs in one batch, then each alone with the same options, and compares the
// bytes: neither the neighbours nor the worker threads may change a song's output.
TEST_F(BatchConvert, EachSongGetsTheBytesOfItsSingleConversion) {
    struct Case {
        std::string extension;
        std::vector<std::string> options;
    };
    // The second case is spelled with a dot and in capitals to check that both are accepted; its
    // files still get the extension mid.
    const Case cases[] = {{"mid", {}},
                          {".MID", {"--instrument", "73", "--tracks", "1,3", "--volume", "90"}},
                          {"wav", {"--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"}},
                          {"mxl", {}},
                          {"jsonl", {"-j", "1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The comparison counts as 0 or 1, so it skips one character just when that is a dot:
        // ".MID" gives "out-MID", "wav" gives "out-wav". With a folder for each case, the count of
        // files at the end sees that case alone.
        const fs::path outdir = dir / ("out-" + c.extension.substr(c.extension.front() == '.'));
        std::vector<std::string> arguments = {"--convert-to", c.extension, "--outdir", outdir.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), songs.begin(), songs.end());
        const Result batch = Run(arguments);
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(batch.err, "") << "no progress bar when standard error is not a terminal";
        EXPECT_EQ(batch.out, "3 of 3 songs converted to " + outdir.string() + ", 0 failed\n");
        std::string extension = c.extension.substr(c.extension.front() == '.');
        // std::tolower is undefined for negative values, which a plain char may hold, hence the
        // cast to unsigned char first.
        for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& song : songs) {
            const fs::path written = BatchOutputPath(outdir.string(), song, extension);
            // Lies outside `outdir`, so it is not counted there, and is overwritten for each song
            // of the case.
            const fs::path alone = dir / ("alone." + extension);
            std::vector<std::string> single = {song, "-o", alone.string()};
            // A single conversion refuses -j, so that option and its value are left out. Comparing
            // with "1" drops nothing else, since the track list "1,3" is a different string.
            for (const std::string& option : c.options)
                if (option != "-j" && option != "1") single.push_back(option);
            ASSERT_EQ(Run(single).status, 0) << song;
            const std::string bytes = ReadFile(written);
            // Guards the comparison below, which would also hold if both files were missing and
            // read as empty.
            EXPECT_GT(bytes.size(), 10u) << written;
            // Compared inside EXPECT_TRUE so that a difference does not print two whole binary
            // files.
            EXPECT_TRUE(bytes == ReadFile(alone)) << written;
        }
        // Exactly one file for each song, so no temporary file stayed behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(outdir), fs::directory_iterator()), 3);
    }
}

TEST_F(BatchConvert, FailuresAreNamedWithTheirErrorAndLeaveNoFile) {
    const std::string bad = Write("in/bad.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  0  \n");
    const std::string missing = (dir / "in" / "missing.sng").string();
    // Has the file name of songs[0] in another folder, so both would be written to one.mid.
    // songs[0] comes first in the arguments and keeps the name.
    const std::string twin = Write("in/more/one.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n");
    const std::string folder = (dir / "in" / "folder.sng").string();
    fs::create_directories(folder);
    // Neither level exists yet, so the batch has to create both.
    const fs::path outdir = dir / "new" / "folder";
    const Result r = Run({"--convert-to", "mid", "--outdir", outdir.string(), "-j", "3", songs[0], bad, missing, twin,
                          folder, songs[1]});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 of 6 songs converted to " + outdir.string() + ", 4 failed\n");
    // In the order they finish: one line each.
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three workers finish in no fixed order, so both lists are sorted before they are compared.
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
    // At 125 beats a minute a quarter lasts 60000 / 125 = 480 ms and the 32nd an eighth of that,
    // 60 ms, the amount named in the expected message.
    const std::string ringtone = Write("in/ring.rtttl", "Ring:d=4,o=5,b=125:c,32d\n");
    const fs::path outdir = dir / "out";
    const Result r = Run({"--convert-to", "sng", "--outdir", outdir.string(), ringtone, songs[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 of 2 songs converted to " + outdir.string() + ", 0 failed\n");
    // Both lines belong to the ringtone. songs[0] is already in the song format and adds none, so
    // the text can be compared whole, without sorting.
    EXPECT_EQ(r.err, ringtone + ": 1 note moved onto the note values of the song format, by up to 60.0 ms\n" +
                         ringtone + ": tempo 125.0 BPM written as speed 3 (133.3 BPM)\n");
    EXPECT_TRUE(fs::exists(outdir / "ring.sng"));
}

// Every file of every song is known before any is written: one song's page
// is no other song's output, whichever comes first.
TEST_F(BatchConvert, ASongsPagesAreNoOtherSongsOutput) {
    std::string body = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 100; ++i) body += "  H  1  ";  // two pages
    // Its two pages are written as long-1.png and long-2.png, while long-1.sng has one page and is
    // written as long-1.png. The clash shows only once the number of pages is known.
    const std::string longSong = Write("in/long.sng", body + "\n");
    const std::string shortSong = Write("in/long-1.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n");
    // Whichever song comes first in the arguments keeps the name, and the second fails.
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
        // With long-1.sng first, long-2.png must be absent although no other song claims it: a
        // score that loses one page writes none.
        const std::set<std::string> expected =
            longFirst ? std::set<std::string>{"long-1.png", "long-2.png"} : std::set<std::string>{"long-1.png"};
        EXPECT_EQ(names, expected);
    }
}

// What a shell command prints on standard output and standard error, and
// how it ended.
struct CommandResult {
    // The value of pclose, a wait status and not an exit code: on Linux an exit with 1 reads as
    // 256. Compare it with 0 only. It is -1 when the command could not be started.
    int status;
    std::string output;
};
// Reads to the end of the output before pclose waits for the command; a command with more output
// than the pipe holds would otherwise block for ever. The appended redirection covers only the
// last command of a line.
CommandResult RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
    return {pclose(pipe), output};
}

// A write over the process's file size limit fails that song alone, says
// why and leaves no file; the other songs are converted.
TEST_F(BatchConvert, AWriteOverTheFileSizeLimitFailsThatSongAlone) {
    const std::string outdir = (dir / "out").string();
    // prlimit sets the limit for the converter alone, not for the test process. Going over it
    // raises SIGXFSZ, whose default action dumps core, so --core=0 keeps such a dump from being
    // written. The limit holds for each file, and here neither song's wav fits, hence 0 of 2
    // below.
    const CommandResult r =
        RunCommand("prlimit --core=0 --fsize=20000 " + Program + " --convert-to wav -j 2 --outdir '" + outdir + "' '" +
                   songs[0] + "' '" + songs[2] + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(songs[0] + ": Unable to write to " + outdir + "/one.wav: File too large\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("0 of 2 songs converted"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(outdir)) << "a temporary or partial file is left";
}

// SIGTERM or SIGINT stops a batch: no song starts after it, the songs it
// interrupted write nothing and leave no temporary file, what finished
// stays whole, and the summary counts it and names the signal.
TEST_F(BatchConvert, ASignalStopsTheBatchWithItsSummaryAndNoTemporaryFile) {
    // Each song has 60 lines of four quarter notes, and there are 24 songs for four workers, so
    // that work is left when the signal arrives.
    std::string body = "@1 V:0\n";
    for (int i = 0; i < 60; ++i) body += "  C  4    E  4    G  4    C  4  \n";
    std::string list;
    for (int i = 0; i < 24; ++i)
        list += " '" + Write("in/long" + std::to_string(i) + ".sng", "{\nRhythm: 4/4\nSpeed: 9\n}\n" + body) + "'";
    for (const char* signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        const fs::path outdir = dir / (std::string("out-") + signal);
        // Made here because the shell loop lists the folder at once, perhaps before the converter
        // would have created it.
        fs::create_directories(outdir);
        // Stopped once the first song is written, while others run. Job
        // control, so that the background converter does not ignore SIGINT.
        const CommandResult r =
            RunCommand("bash -c 'set -m; " + Program +
                       " --convert-to wav -j 4 --outdir \"$0\" \"$@\" & pid=$!; "
                       "while [ -z \"$(ls \"$0\" | grep \"\\.wav$\")\" ]; do sleep 0.01; done; kill -" +
                       std::string(signal) + " $pid; wait $pid; echo status $?' '" + outdir.string() + "'" + list);
        EXPECT_NE(r.output.find(std::string("not converted: stopped by SIG") + signal + "\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("status 1"), std::string::npos) << r.output;
        // Every song that the signal cut says so, whatever its writer ran
        // into once its files were gone.
        std::istringstream lines(r.output);
        std::size_t cut = 0;
        for (std::string line; std::getline(lines, line);) {
            // Errors of songs start with the song's path, which lies in this folder; the summary
            // and the echoed status are passed over. The lines counted must equal the failures in
            // the summary.
            if (!line.starts_with((dir / "in").string())) continue;
            EXPECT_TRUE(line.ends_with(std::string(": Stopped by SIG") + signal)) << line;
            ++cut;
        }
        EXPECT_NE(r.output.find(", " + std::to_string(cut) + " failed, "), std::string::npos) << r.output;
        std::size_t written = 0;
        for (const auto& entry : fs::directory_iterator(outdir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.ends_with(".wav") && name.front() != '.') << "left behind: " << name;
            ++written;
            // A finished song is its single conversion, whole.
            const std::string stem = entry.path().stem().string();
            // Outside `outdir`, which is being iterated. "long7.wav" has the stem "long7", which
            // leads back to in/long7.sng and to long7-alone.wav here.
            const fs::path alone = dir / (stem + "-alone.wav");
            ASSERT_EQ(
                RunCommand(Program + " '" + (dir / "in" / (stem + ".sng")).string() + "' -o '" + alone.string() + "'")
                    .status,
                0);
            EXPECT_EQ(ReadFile(entry.path()), ReadFile(alone)) << name;
        }
        // The signal is sent only after a first wav is there, so at least one song has to be
        // finished.
        EXPECT_GE(written, 1u);
        EXPECT_LT(written, 24u) << "the batch was not stopped";
        EXPECT_NE(r.output.find(std::to_string(written) + " of 24 songs converted"), std::string::npos) << r.output;
    }
}

// -j N runs at most N conversions at once, and N of them when there are
// songs enough; more than the cores is bounded by them, and said.
TEST_F(BatchConvert, AtMostJConversionsRunTogether) {
    // RunBatch is called directly here, so the number of jobs must be reached whatever the number
    // of cores; the bound by the cores is checked through RunConvert at the end.
    for (const int jobs : {1, 2, 3, 5}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        // Guards the three counters, which the worker threads change together.
        std::mutex lock;
        std::condition_variable changed;
        int running = 0, most = 0;
        std::size_t started = 0;
        BatchJob job;
        // These files are never created, as the conversion below takes the place of the real one
        // and reads nothing.
        for (int i = 0; i < 7; ++i) job.Songs.push_back((dir / "in" / ("s" + std::to_string(i) + ".sng")).string());
        job.Extension = "mid";
        job.OutputDir = (dir / "out").string();
        job.Jobs = jobs;
        job.Convert = [&](const std::string&, const std::string&) {
            std::unique_lock<std::mutex> hold(lock);
            // Lets the last songs go when the pool cannot fill again. With 3 jobs and 7 songs, the
            // seventh may run alone; `started` is then 7, which ends its wait instead of letting
            // it last ten seconds.
            ++started;
            // Counts this conversion in before taking the maximum. The waits below release the
            // lock, so others can enter and raise the count further.
            most = std::max(most, ++running);
            changed.notify_all();
            // Each waits until the pool is full (or no song is left to start)
            // and then a while more, in which a pool that runs one too many
            // starts it; one that shows up ends the wait at once. The wait
            // never fails a pool: under load it may only miss the extra one.
            changed.wait_for(hold, std::chrono::seconds(10),
                             [&] { return running >= jobs || started == job.Songs.size(); });
            changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return running > jobs; });
            --running;
            changed.notify_all();
            return BatchOutcome{true, {}};
        };
        std::ostringstream out, err;
        EXPECT_EQ(RunBatch(job, out, err), 0) << err.str();
        // Equality checks both sides: never more than `jobs` at once, and that many reached.
        EXPECT_EQ(most, jobs);
        EXPECT_EQ(out.str(), "7 of 7 songs converted to " + job.OutputDir + ", 0 failed\n");
    }
    // hardware_concurrency may return 0 when the number is unknown. With 8 cores, -j 13 is asked
    // for and 8 at a time are announced; that is a notice, so the status stays 0.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const Result r =
        Run({"--convert-to", "mid", "--outdir", (dir / "out").string(), "-j", std::to_string(cores + 5), songs[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "brimolet-convert: -j " + std::to_string(cores + 5) + " is more than the " +
                         std::to_string(cores) + " cores; converting " + std::to_string(cores) + " at a time\n");
}

// A conversion that throws fails its song alone.
TEST_F(BatchConvert, AConversionThatThrowsIsThatSongsFailureAlone) {
    BatchJob job;
    job.Songs = songs;
    job.Extension = "mid";
    job.OutputDir = (dir / "out").string();
    job.Jobs = 3;
    // The return type has to be spelled out, since a lambda cannot deduce one from the braced list
    // it returns. The exception leaves the conversion on a worker thread, where it would end the
    // whole process if nothing caught it.
    job.Convert = [&](const std::string& song, const std::string&) -> BatchOutcome {
        if (song == songs[1]) throw std::runtime_error("out of something");
        return {true, {}};
    };
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch(job, out, err), 1);
    EXPECT_EQ(err.str(), songs[1] + ": out of something\n");
    EXPECT_EQ(out.str(), "2 of 3 songs converted to " + job.OutputDir + ", 1 failed\n");
}

// Each case must end with status 2, name its mistake and leave the output folder uncreated, so
// arguments are checked before anything is made on disk.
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
    // The parent is a regular file, so no folder can be created below it. The arguments themselves
    // are right, hence status 1 and not 2.
    const Result r = Run({"--convert-to", "mid", "--outdir", file + "/sub", songs[0]});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 tests that the text starts this way; whatever reason follows is not
    // compared.
    EXPECT_EQ(r.err.rfind("Unable to create the folder " + file + "/sub", 0), 0u) << r.err;
}

TEST_F(BatchConvert, ASongNamedLikeAnOptionIsStillASong) {
    Write("in/-dash.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  E  4  \n");
    // A path starts with a dash only when it is relative, so the shell changes into the song's
    // folder first. "--" ends the options, and the relative "out" is created inside that folder.
    const std::string command =
        "cd '" + (dir / "in").string() + "' && " + Program + " --convert-to mid --outdir out -- -dash.sng 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    // A single song is counted in the singular.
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
    // Searched for rather than compared whole, because the bar and the summary share the
    // terminal's output.
    EXPECT_NE(terminal.find("] 3/3"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("3 of 3 songs converted"), std::string::npos) << terminal;
}

}  // namespace
}  // namespace brimolet
