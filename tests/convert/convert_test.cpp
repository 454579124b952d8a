/*
 * Calls the converter's entry point inside the test process, with string streams in place of the
 * terminal, and checks the exit status, the text on both streams and the files left on disk. A
 * fixture gives each test a folder of its own with one valid song in it, and its Run helper hands
 * the arguments to RunConvert with a type table that holds one extra output type. The exporter of
 * that type writes no file: it copies its arguments into globals, which a test reads once Run has
 * returned. Those globals outlive a test, so a test that counts calls has to reset the counter
 * first.
 */
#include "convert/Convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/EventsJson.h"
#include "export/Exporters.h"
#include "score/SongText.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

// An output type of the tests only: it keeps the song and the options it
// was called with.
ConvertOptions captured;
// A copy, because tests ask which tracks are played after the conversion that loaded the song has
// ended.
Song capturedSong;
// Counts across the whole process; nothing in the fixture resets it, so a test that expects no
// call sets it to 0 just before its run.
int captureCalls = 0;
// Records before it can throw, so a failing export still shows up in the captured values and the
// count. A song path ending in "fail.sng" selects the failure, which lets a test choose it through
// the arguments alone.
void Capture(const Song& song, const ConvertOptions& options) {
    captured = options;
    capturedSong = song;
    ++captureCalls;
    if (options.SongPath.ends_with("fail.sng")) throw BrimoletError("capture failed");
}
// The converter's table with the capturing type added.
const std::vector<OutputType> testTypes = [] {
    // Copied from the real table, so that the real outputs run through the same Run helper as the
    // capturing one.
    std::vector<OutputType> types(OutputTypes().begin(), OutputTypes().end());
    // Added at the end: the list of supported types in messages still begins with .flac, .imy,
    // .jsonl, as the usage and help tests expect. Members of OutputType not named here keep their
    // defaults.
    types.push_back({"testout", &Capture});
    return types;
}();

// What one in-process run gave back. The tests expect status 0 for success, 1 for a song or an
// output that failed, and 2 for arguments that make no sense.
struct Result {
    int status;
    std::string out, err;
};

// Holds the folder and the valid song that the tests share; both are made anew for each test, so
// tests do not depend on the order they run in.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test's name
        // keeps the tests of one process apart.
        dir = fs::path(::testing::TempDir()) / ("convert-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Several expectations rest on these values: at speed 5 a quarter note lasts 270 ms, and
        // the single C is MIDI note 60. Changing the song changes the records expected of
        // --events.
        good = Write("good.sng", "{\nName: Tune\nRhythm: 3/4\nSpeed: 5\nShift: 0\n}\n@1 V:0\n  C  4  \n");
    }
    // Removes the folder with what the converter wrote into it. Outputs that a test gives as a
    // bare relative name are meant for the capturing type, which creates no file.
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps the bytes as given, which the tests of odd encodings and NULs need. The
    // stream is a temporary, so the file is flushed and closed before the path is returned and a
    // converter run can read it whole.
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Fresh streams for each call, so a Result holds the output of that run alone. Tests that need
    // a stream of their own, or the table without the capturing type, call RunConvert directly.
    static Result Run(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int status = RunConvert(arguments, out, err, FullConvertSetup(testTypes));
        return {status, out.str(), err.str()};
    }
    // The newline at the end of a text adds no empty last element, so the size is the number of
    // lines printed: one for the song information plus one for each record.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir;
    std::string good;
};

// Works out by hand what a single quarter note gives. The note on is 50 * 65536 + 60 * 256 + 144 =
// 3292304, with 50 the default volume; the note off is 60 * 256 + 128 = 15488 and comes 270 ms
// later. The header texts keep the blank after their colon.
TEST_F(ConvertTest, EventsPrintsTheSongInfoAndEveryRecord) {
    const Result r = Run({"--events", good});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> expected = {
        R"({"name": " Tune", "speed": " 5", "rhythm": " 3/4", "shift": " 0", "beats_per_bar": 3, "beat_unit": 4})",
        R"({"track": 0, "index": 0, "on": true, "message": 3292304, "start": 0, "x": 80, "note_index": 3, )"
        R"("octave_shift": 0, "duration": "4 ", "tied": false, "tied_in": false})",
        R"({"track": 0, "index": 1, "on": false, "message": 15488, "start": 270, "x": 80, "note_index": 3, )"
        R"("octave_shift": 0, "duration": "4 ", "tied": false, "tied_in": false})",
    };
    EXPECT_EQ(Lines(r.out), expected);
}

// Prints a song, loads the same file directly and compares the two sets of start times with ==.
// Both come from the same loader, so a difference can come only from the way a number is printed.
TEST_F(ConvertTest, EventsTimesReadBackExactly) {
    // Speed 7 gives times without a short decimal form.
    std::string song = "{\nRhythm:4/4\nSpeed:7\n}\n@2 V:0\n";
    for (const char* token : {"  C 16  ", "  D 12  ", "  E  8. ", "  F  4  ", "  G  2. ", "  A  1  "}) song += token;
    const std::string path = Write("seven.sng", song + "\n@9 V:0\n  C 12    C 12    C 12  \n");
    const Result r = Run({"--events", path});
    ASSERT_EQ(r.status, 0);
    const Song read = LoadSong(path, DefaultVolume);
    const std::vector<std::string> lines = Lines(r.out);
    // One line of song information, then two records a note: six notes in track 2 make 12 and
    // three notes in track 9 make 6.
    ASSERT_EQ(lines.size(), 1u + 12 + 6);
    int checked = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Tracks count from 0 in the records, so the song's @2 and @9 are 1 and 8, and no other
        // track has notes here.
        const int track = line.find("\"track\": 1,") != std::string::npos ? 1 : 8;
        // The search starts at the opening quote so that "note_index" is not found instead; 9 is
        // the length of the key with its quotes, colon and blank.
        const std::size_t index = line.find("\"index\": ") + 9;
        const int slot = std::stoi(line.substr(index));
        const std::size_t start = line.find("\"start\": ") + 9;
        // No start time is negative, so a number that could not be parsed fails the comparison
        // below.
        double value = -1;
        std::from_chars(line.data() + start, line.data() + line.size(), value);
        EXPECT_EQ(value, read.Tracks[track].Events[slot].StartTime) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 18);
    // Without a time other than zero the exact comparison would prove little.
    EXPECT_NE(read.Tracks[1].Events[3].StartTime, 0.0);
}

TEST_F(ConvertTest, EventsTextsKeepEveryByte) {
    const std::string path = Write("texts.sng",
                                   "{\nName:\xe9t\xe9 \"x\"\\\t\x01\nRhythm:4/4\nSpeed:5\nShift:  \n}\n"
                                   "@1 V:0\n  C  4\xff \n");
    const Result r = Run({"--events", path});
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(", \"rhythm\"")),
              "{\"name\": \"\xc3\xa9t\xc3\xa9 \\\"x\\\"\\\\\\u0009\\u0001\", \"speed\": \"5\"");
    EXPECT_NE(lines[0].find(R"("shift": "  ")"), std::string::npos);
    EXPECT_NE(lines[1].find("\"duration\": \"4\xc3\xbf\""), std::string::npos) << lines[1];
}

// Every output decodes song texts as the window does: UTF-8 when valid,
// else Latin-1, to the last byte.
TEST_F(ConvertTest, TextsComeOutAsTheWindowShowsThem) {
    // The last case ends in a lone c3, which starts a UTF-8 sequence that never finishes, so the
    // whole text falls back to Latin-1 and that byte becomes c3 83. Its literals are split because
    // the hex escape would otherwise take the following "e" as one more digit.
    const struct {
        const char* bytes;
        const char* shown;  // UTF-8
    } cases[] = {
        {"Caf\xe9", "Caf\xc3\xa9"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"\xd0\x9c\xd0\xb8\xd1\x80", "\xd0\x9c\xd0\xb8\xd1\x80"},
        {"Stra\xdf"
         "e \xc3",
         "Stra\xc3\x9f"
         "e \xc3\x83"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The same bytes stand in the song's name and in the track's name, because MusicXML writes
        // them to two elements, the work title and the part name.
        const std::string song =
            Write("named.sng",
                  std::string("{\nName:") + c.bytes + "\nRhythm:4/4\nSpeed:5\n}\n@1 V:0 N:" + c.bytes + "\n  C  4  \n");
        const std::string json = (dir / "named.jsonl").string(), xml = (dir / "named.musicxml").string();
        ASSERT_EQ(Run({song, "-o", json}).status, 0);
        ASSERT_EQ(Run({song, "-o", xml}).status, 0);
        std::ifstream jsonIn(json, std::ios::binary), xmlIn(xml, std::ios::binary);
        const std::string jsonText((std::istreambuf_iterator<char>(jsonIn)), std::istreambuf_iterator<char>());
        const std::string xmlText((std::istreambuf_iterator<char>(xmlIn)), std::istreambuf_iterator<char>());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the name.
        EXPECT_EQ(jsonText.rfind(std::string("{\"name\": \"") + c.shown + "\", ", 0), 0u) << jsonText.substr(0, 40);
        EXPECT_NE(xmlText.find(std::string("<work-title>") + c.shown + "</work-title>"), std::string::npos);
        EXPECT_NE(xmlText.find(std::string("<part-name>") + c.shown + "</part-name>"), std::string::npos);
    }
}

// Bytes of a song in a message: control characters escaped, so that a
// header cannot clear the terminal or colour it, nor a NUL cut the message.
TEST_F(ConvertTest, ControlCharactersInMessagesAreShownEscaped) {
    // The second text needs its length of 8 spelt out, since a plain literal would end at the NUL
    // and the tail would never reach the song.
    const struct {
        std::string rhythm, message;
    } cases[] = {
        {"3/\x1b[2J\x1b[31m4", "'\\x1b[2J\\x1b[31m4' is not a valid integer value"},
        {std::string("3/4\0tail", 8), "'4\\x00tail' is not a valid integer value"},
        {"3/4\x7f\x08", "'4\\x7f\\x08' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The escape character is in the file's name too, so the path in front of the message has
        // to be escaped as well. Column 11 is the text after the slash: "Rhythm: " takes 8
        // columns, then come "3" and "/".
        const std::string song = Write("ctl\x1b.sng", "{\nRhythm: " + c.rhythm + "\nSpeed: 5\n}\n");
        const std::string shownSong = (dir / "ctl\\x1b.sng").string();
        // A check reports a bad song on standard output, a conversion reports it on standard
        // error; the wording and the place are the same.
        Result r = Run({"--check", song});
        EXPECT_EQ(r.out, shownSong + ":2:11: " + c.message + "\n");
        r = Run({song, "-o", (dir / "x.mid").string()});
        EXPECT_EQ(r.err, shownSong + ":2:11: " + c.message + "\n");
    }
    const Result r = Run({"--check", good});
    EXPECT_EQ(r.out, good + ": ok\n");
}

TEST_F(ConvertTest, EventsOfAFailedLoadPrintWhatTheStoreHolds) {
    const std::string bad = Write("bad.sng", "{\nRhythm:4/4\nSpeed:5\n}\n  C  4    D  0  \n");
    Result r = Run({"--events", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad + ":5:9: Floating point division by zero\n");
    EXPECT_EQ(Lines(r.out).size(), 3u);

    r = Run({"--events", (dir / "missing.sng").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (dir / "missing.sng").string() + ": File not found\n");
    // Nothing was read: the song information of an empty song, no records
    // (the song converted before in this process is not the converter's).
    ASSERT_EQ(Lines(r.out).size(), 1u);
    EXPECT_EQ(Lines(r.out)[0].rfind(R"({"name": "", "speed": "")", 0), 0u);
}

// Expects two separate clamps: the option is brought into its own range first, then the velocity
// into 0 to 127 once the track's V value has been added. A value such as -5 also shows that a
// number with a dash is taken as the option's value and not as another option.
TEST_F(ConvertTest, VolumeIsClampedLikeTheVolumeControl) {
    struct Case {
        std::vector<std::string> extra;
        int velocity;
    };
    const Case cases[] = {{{}, 50},
                          {{"--volume", "100"}, 100},
                          {{"--volume", "10"}, 25},
                          {{"--volume=300"}, 127},
                          {{"--volume", "-5"}, 25},
                          {{"--volume", "200"}, 127}};
    const std::string loud = Write("loud.sng", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:-70\n  C  4  \n");
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--events", good};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(arguments.size() > 2 ? arguments[2] : "default");
        const Result r = Run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        // The velocity sits above the note number and the note-on status byte. For the default of
        // 50 this gives 3292304, the number in the first test.
        const std::string message = std::to_string(c.velocity * 65536 + 60 * 256 + 144);
        EXPECT_NE(r.out.find("\"message\": " + message + ","), std::string::npos) << r.out;
    }
    // 10 is clamped to 25 before V is added: 25 - 70 clamps to 0, 200 - 70 stays 130 -> 127.
    for (const auto& [volume, velocity] : {std::pair{"10", 0}, {"200", 127}, {"100", 30}}) {
        const Result r = Run({"--events", loud, "--volume", volume});
        EXPECT_NE(r.out.find("\"message\": " + std::to_string(velocity * 65536 + 60 * 256 + 144) + ","),
                  std::string::npos)
            << volume;
    }
}

// One bad song does not stop the check: the songs after it are still reported, in the order given,
// and the status is 1 if any failed. The blank after "3/4" belongs to the number and makes it
// invalid, which is why the message quotes '4 '.
TEST_F(ConvertTest, CheckSaysOkOrWhyForEachSong) {
    const std::string bad = Write("bad.sng", "{\nRhythm: 3/4 \n}\n");
    const std::string missing = (dir / "missing.sng").string();
    Result r = Run({"--check", good, bad, missing, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, good + ": ok\n" + bad + ":2:11: '4 ' is not a valid integer value\n" + missing +
                         ": File not found\n" + good + ": ok\n");
    r = Run({"--check", good, good});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, good + ": ok\n" + good + ": ok\n");
}

// --check opens a song as the window does: load, then draw the score. Every
// output holds to one rule: a song that does not draw still plays, and only
// the pictures of its score fail, as --check does.
TEST_F(ConvertTest, ASongWhoseScoreCannotBeDrawnStillPlays) {
    // Each token loads and has a length, but has no glyph to draw it with. It follows a quarter
    // note at speed 5, hence the 270 ms in each message.
    const struct {
        const char* token;
        const char* message;
    } cases[] = {
        {"  C 32  ",
         "'' is not a valid integer value: no glyph for the duration '32' of the note at 270 ms in track 1"},
        {"  C 16. ",
         "'' is not a valid integer value: no glyph for the duration '16.' of the note at 270 ms in track 1"},
        {"  R  1. ",
         "'' is not a valid integer value: no glyph for the duration '1.' of the rest at 270 ms in track 1"},
    };
    for (const auto& c : cases) {
        // The token at line 7, column 9: where the error says it is, also
        // when the score is drawn for a picture.
        const std::string song =
            Write("tune.sng", std::string("{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n\n  C  4  ") + c.token + "  D  4  ");
        Result r = Run({"--check", song, good});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, song + ":7:9: " + c.message + "\n" + good + ": ok\n");
        for (const OutputType& type : OutputTypes()) {
            const std::string extension(type.Extension);
            // The outputs that draw the score. The others must succeed with the same song, so a
            // new output that draws has to be added here.
            const bool drawn = extension == "png" || extension == "pdf" || extension == "svg";
            const fs::path output = dir / ("glyph." + extension);
            r = Run({song, "-o", output.string()});
            EXPECT_EQ(r.status, drawn ? 1 : 0) << output << " " << r.err;
            if (drawn) {
                EXPECT_EQ(r.err, song + ":7:9: " + c.message + "\n") << output;
            } else {  // what a format could not keep may be told
                EXPECT_EQ(r.err.find("no glyph"), std::string::npos) << r.err;
            }
            // A refused picture must leave no file behind, and an output that does not draw must
            // have written one.
            EXPECT_EQ(fs::exists(output), !drawn) << output;
        }
        r = Run({"--events", song});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Three tokens give two records each, and the rest counts like a note here.
        EXPECT_EQ(Lines(r.out).size(), 1u + 6);
    }
}

// Errors after the load name the song, and say what they are about.
TEST_F(ConvertTest, ErrorsOfAnOutputNameTheSongAndTheirLimit) {
    // 5000 whole notes of 5.4 s are 27000 s, or 450 minutes, which is past the limit of 405
    // minutes in the message.
    std::string hours = "{\nRhythm:4/4\nSpeed:1\n}\n@1 V:0\n";  // 5.4 s a whole note: 7.5 hours
    for (int i = 0; i < 5000; ++i) hours += "  C  1  ";
    const std::string longSong = Write("hours.sng", hours + "\n");
    // At this speed a quarter note lasts 1.35 s / 3000000 = 0.45 microseconds. A MIDI file holds
    // the tempo as whole microseconds a quarter note, so there is no usable value for it.
    const std::string fast = Write("fast.sng", "{\nRhythm:4/4\nSpeed:3000000\n}\n@1 V:0\n  C  4  \n");
    const struct {
        std::string song, output, message;
    } cases[] = {
        {fast, "x.mid", fast + ": The song's tempo cannot be written to a MIDI file"},
        {longSong, "x.wav", "The song is too long for an audio file: it lasts more than 405 minutes"},
        {longSong, "x.flac", "The song is too long for an audio file: it lasts more than 405 minutes"},
        {longSong, "x.ogg", "The song is too long for an audio file: it lasts more than 405 minutes"},
        {longSong, "x.mp3", "The song is too long for an audio file: it lasts more than 405 minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Result r = Run({c.song, "-o", (dir / c.output).string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / c.output));
    }
}

// Each of these would make a plain read fail oddly or, for /dev/zero, never end. The empty path
// has nothing to show, so the message gives its position among the songs instead, and the valid
// song at the end is still checked.
TEST_F(ConvertTest, CheckRefusesWhatIsNoRegularFile) {
    const std::string folder = dir.string();
    const std::string loop = (dir / "loop.sng").string();
    // The target is relative and names the link itself, so resolving it never reaches a file.
    fs::create_symlink("loop.sng", loop);
    const Result r = Run({"--check", folder, "/dev/zero", loop, "", good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, folder + " is a directory\n/dev/zero is not a regular file\n" + loop +
                         ": Too many levels of symbolic links\n'' (song 4): No song has been opened\n" + good +
                         ": ok\n");
}

// Standard output that cannot take what is written: a full disk, a closed
// pipe. The streams fail on a write or only at the last flush.
class FailingOutput : public std::streambuf {
public:
    // With true, each write seems to succeed and the error shows only when the stream is flushed;
    // with false, the first write fails.
    explicit FailingOutput(bool failAtFlushOnly) : failAtFlushOnly_(failAtFlushOnly) {}

protected:
    // The class sets up no buffer, so a single character comes straight here; returning
    // end-of-file makes the stream bad.
    int_type overflow(int_type c) override { return failAtFlushOnly_ ? c : traits_type::eof(); }
    // Claiming n characters counts as success, while 0 is a short write and puts the stream into
    // its failed state.
    std::streamsize xsputn(const char*, std::streamsize n) override { return failAtFlushOnly_ ? n : 0; }
    // Fails in both modes. In the flush-only mode this is the sole sign of trouble, so a converter
    // that did not flush and test the stream would return 0.
    int sync() override { return -1; }

private:
    bool failAtFlushOnly_;
};

TEST_F(ConvertTest, AFailedWriteToStandardOutputExitsOne) {
    // Each way of printing to standard output is covered, as help and version can meet a full disk
    // just as the song records can.
    const std::vector<std::vector<std::string>> runs = {
        {"--events", good}, {"--check", good}, {"--help"}, {"--version"}};
    for (const bool atFlush : {false, true}) {
        for (const auto& arguments : runs) {
            SCOPED_TRACE(arguments[0] + (atFlush ? " failing at the flush" : " failing at once"));
            FailingOutput buffer(atFlush);
            std::ostream out(&buffer);
            std::ostringstream err;
            EXPECT_EQ(RunConvert(arguments, out, err), 1);
            EXPECT_EQ(err.str(), "Unable to write to standard output\n");
        }
    }
    // A song that fails keeps its own message before this one.
    FailingOutput buffer(false);
    std::ostream out(&buffer);
    std::ostringstream err;
    const std::string missing = (dir / "missing.sng").string();
    // A missing song still prints its empty song information, so there is something to write and
    // the second message follows the first.
    EXPECT_EQ(RunConvert({"--events", missing}, out, err), 1);
    EXPECT_EQ(err.str(), missing + ": File not found\nUnable to write to standard output\n");
}

// The name is not valid UTF-8 and must come back unchanged: paths are not decoded as song texts
// are. The song has no notes, and that is no error.
TEST_F(ConvertTest, CheckTakesPathsByteForByte) {
    const std::string odd = Write("\xe9t\xe9 song.sng", "{\nRhythm:4/4\nSpeed:5\n}\n");
    const Result r = Run({"--check", odd});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, odd + ": ok\n");
}

// Arguments are judged before any work: nothing goes to standard output, the exporter is not
// called, and the message starts with the program's name and mentions --help. The expected texts
// are fragments, so the rest of the wording may change.
TEST_F(ConvertTest, UsageErrorsExitTwoWithAShortMessage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string song = good;
    // Most rows name an output of the capturing type, so that the arguments would otherwise be
    // good enough to reach it. The row "dir.d/out" shows that a dot in a folder's name is not
    // taken for an extension, and the track rows that 0 and 10 are both out of range.
    const Case cases[] = {
        {{}, "nothing to do"},
        {{song}, "nothing to do"},
        {{"--frobnicate", song}, "Unknown option 'frobnicate'"},
        {{"--events"}, "exactly one song"},
        {{"--events", song, song}, "exactly one song"},
        {{"--check"}, "at least one song"},
        {{"--events", "--check", song}, "exclude each other"},
        {{"--events", song, "-o", "x.testout"}, "exclude each other"},
        {{"--events", song, "--instrument", "3"}, "--instrument only applies with -o"},
        {{"--events", song, "--tracks", "1"}, "--tracks only applies with -o"},
        {{"--check", song, "--soundfont", "x.sf2"}, "--soundfont only applies with -o"},
        {{"--check", song, "--volume", "80"}, "--volume does not apply"},
        {{"--events", song, "--volume", "loud"}, "--volume needs a whole number"},
        {{"--events", song, "--volume", ""}, "--volume needs a whole number"},
        {{"--events", song, "--volume"}, "Missing value after '--volume'"},
        {{song, "-o", "x.testout", "--instrument", "128"}, "--instrument must be from 0 to 127"},
        {{song, "-o", "x.testout", "--instrument", "-1"}, "--instrument must be from 0 to 127"},
        {{song, "-o", "x.testout", "--instrument", "1.5"}, "--instrument needs a whole number"},
        {{song, "-o", "x.testout", "--tracks", "0"}, "--tracks needs track numbers"},
        {{song, "-o", "x.testout", "--tracks", "10"}, "--tracks needs track numbers"},
        {{song, "-o", "x.testout", "--tracks", "1,,3"}, "--tracks needs track numbers"},
        {{song, "-o", "x.testout", "--tracks", ""}, "--tracks needs track numbers"},
        {{song, "-o", "x.testout", "--soundfont", ""}, "--soundfont needs a path"},
        {{song, "-o", "x.testout", "--paper", "a5"}, "--paper must be a4 or letter, not 'a5'"},
        {{"--check", song, "--paper", "letter"}, "--paper only applies with -o"},
        {{song, "-o", "x.testout", "--scale", "3"}, "--scale must be 1 or 2, not '3'"},
        {{song, "-o", "x.testout", "--scale", "1.5"}, "--scale must be 1 or 2, not '1.5'"},
        {{"--events", song, "--scale", "2"}, "--scale only applies with -o"},
        {{song, "-o", ""}, "-o needs an output file"},
        {{song, song, "-o", "x.testout"}, "exactly one song"},
        {{song, "-o", "out"}, "cannot tell the output type of 'out'; supported: .flac, .imy, .jsonl, "},
        {{song, "-o", "dir.d/out"}, "cannot tell the output type of 'dir.d/out'"},
        {{song, "-o", "out.xyz"}, "supported: .flac, .imy, .jsonl, "},
    };
    for (const Case& c : cases) {
        // The brackets make an empty argument visible in a failure's trace.
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        captureCalls = 0;
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("brimolet-convert: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos);
        // Catches an error that is reported only after the export has run.
        EXPECT_EQ(captureCalls, 0);
    }
}

// Options as a small tool reads them: a value attached (--volume=80, -oOUT)
// or after the option, `--` before a song whose name starts with a dash.
TEST_F(ConvertTest, OptionValuesAttachedOrApartAndSongsAfterTwoDashes) {
    // The song repeats the notes of the fixture's song under another name.
    const std::string dashed = Write("-dash.sng", "{\nName: Dash\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n");
    const Result apart = Run({"--events", good, "--volume", "80"});
    const Result attached = Run({"--events", "--volume=80", good});
    const Result spaced = Run({"--events", good, "--volume", " +80 "});
    ASSERT_EQ(apart.status, 0) << apart.err;
    // Makes sure that volume 80 changes the output at all; otherwise the equalities below would
    // also hold if the option were ignored.
    EXPECT_NE(apart.out, Run({"--events", good}).out);
    EXPECT_EQ(attached.out, apart.out);
    EXPECT_EQ(spaced.out, apart.out);
    const fs::path output = dir / "out.sng";
    Result r = Run({"-o" + output.string(), "--", (dir / "-dash.sng").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(output));
    // After the two dashes "--volume" is a second song, so the complaint is about the number of
    // songs and not about a missing value.
    r = Run({"--events", "--", dashed, "--volume"});  // after --, a song
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("exactly one song"), std::string::npos) << r.err;
    r = Run({"--events=1", good});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Unexpected value after '--events'"), std::string::npos) << r.err;
    r = Run({"-x", good});
    EXPECT_NE(r.err.find("Unknown option 'x'"), std::string::npos) << r.err;
}

// The table of the converter that starts small names the same types in the
// same order; only the outputs of text have their exporter there.
TEST(OutputTypeTables, TheTextTableIsTheWholeOneWithoutWhatDrawsOrPlays) {
    // Both tables are walked with one index, so the sizes are compared with an ASSERT first: with
    // a shorter text table the loop would read past its end.
    const std::span<const OutputType> whole = OutputTypes(), text = TextOutputTypes();
    ASSERT_EQ(text.size(), whole.size());
    const std::set<std::string_view> textOnly = {"imy", "jsonl", "mid", "musicxml", "rtttl", "sng"};
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(whole[i].Extension);
        EXPECT_EQ(text[i].Extension, whole[i].Extension);
        EXPECT_EQ(text[i].Draws, whole[i].Draws);
        // For a type of text both tables must point to the same exporter; for the rest the text
        // table holds null. A new text output therefore has to be added to the set above.
        EXPECT_EQ(text[i].Export, textOnly.contains(whole[i].Extension) ? whole[i].Export : nullptr);
        EXPECT_EQ(text[i].List, nullptr);
        EXPECT_NE(whole[i].Export, nullptr);
    }
}

// Song texts reach JSON as the window reads them, without Qt: UTF-8 as it is,
// anything else as Latin-1.
TEST(SongTextUtf8, AgreesWithTheWindowsReading) {
    // Covers the edges of UTF-8: a byte order mark at the start and inside, cut-off sequences, a
    // surrogate, overlong forms, a value above the Unicode range, a five-byte form and the first
    // and last two-byte characters after ASCII's range. The mark is split from "bom" and "b"
    // because b is a hex digit.
    const char* const cases[] = {
        "", "plain", "caf\xc3\xa9", "\xef\xbb\xbf" "bom", "a\xef\xbb\xbf" "b", "caf\xe9", "\xc3",
        "\xed\xa0\x80", "\xc0\x80", "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xf0\x9f\x8e\xb5", "\xef\xbf\xbe",
        "\xf8\x88\x80\x80\x80", "\xc2\x80\xdf\xbf", "ok \xe2\x82", "\x7f\x01",
    };
    for (const char* bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
        // The expected text is computed by the Qt reading and not written down, so the test
        // follows that reading and fails when the two part.
        EXPECT_EQ(SongTextUtf8(bytes), SongText(bytes).toUtf8().toStdString());
    }
}

TEST_F(ConvertTest, HelpAndVersion) {
    std::ostringstream help, none;
    // Runs without the capturing type, so the whole list of outputs can be compared up to its
    // closing bracket; with Run the list would also name .testout.
    EXPECT_EQ(RunConvert({"--help"}, help, none), 0);
    EXPECT_NE(help.str().find("(supported: .flac, .imy, .jsonl, .mid, .mp3, .musicxml, .mxl, .ogg, .pdf, .png, .rtttl, "
                              ".sng, .svg, .wav)"),
              std::string::npos)
        << help.str();
    Result r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part :
         {"--events SONG", "--check SONG...", "-o OUT", "--tracks LIST", "supported: .flac, .imy, .jsonl, "})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    EXPECT_EQ(Run({"-h"}).out, r.out);
    r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("brimolet-convert ", 0), 0u);
    // Longer than the name and a newline alone, so some version text must stand between them.
    EXPECT_GT(r.out.size(), std::string("brimolet-convert \n").size());
}

// Follows each option into the exporter's arguments, then runs again without options to see the
// defaults. The extension in mixed case must find the type, while the output path keeps its
// spelling.
TEST_F(ConvertTest, OutputOptionsReachTheExporterOfTheExtension) {
    Result r = Run({good, "-o", "song.TestOut", "--instrument", "73", "--volume", "400", "--tracks", "3, 1",
                    "--soundfont", "/x/y.sf2", "--scale", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(captured.SongPath, good);
    EXPECT_EQ(captured.OutputPath, "song.TestOut");
    EXPECT_EQ(captured.Instrument, 73);
    // 400 is cut to 200, the top of the option's range, and not to 127, the top of a MIDI
    // velocity.
    EXPECT_EQ(captured.Volume, 200);
    EXPECT_EQ(captured.SoundFont, "/x/y.sf2");
    EXPECT_EQ(captured.Scale, 2);
    ASSERT_TRUE(captured.Tracks.has_value());
    // The list counts tracks from 1 and in any order, so "3, 1" means the indexes 2 and 0. The
    // song has notes in its first track alone, so index 2 shows that an explicit list wins over
    // what the tracks hold.
    for (int t = 0; t < TrackCount; ++t) EXPECT_EQ(captured.IsTrackPlayed(t, capturedSong), t == 0 || t == 2) << t;

    r = Run({"--output=a.b/c.testout", good});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(captured.Instrument, 0);
    EXPECT_EQ(captured.Volume, 50);
    EXPECT_FALSE(captured.Tracks.has_value());
    EXPECT_EQ(captured.SoundFont, "");
    EXPECT_EQ(captured.Scale, 1);
    // By default the played tracks are those with notes.
    auto store = std::make_unique<TrackStore>();
    // Two empty events are enough: by default a track is played when it has events, whatever they
    // are.
    store->Tracks[4].Events.resize(2);
    for (int t = 0; t < TrackCount; ++t) EXPECT_EQ(captured.IsTrackPlayed(t, *store), t == 4) << t;
    // Song tracks 1 to 9 are the indexes 0 to 8, and an index on either side must give false
    // instead of reaching outside the tracks.
    EXPECT_FALSE(captured.IsTrackPlayed(-1, *store));
    EXPECT_FALSE(captured.IsTrackPlayed(9, *store));
}

// The file's name makes the capturing exporter throw. Its message comes out as thrown, and the
// status is 1 because the arguments themselves were fine.
TEST_F(ConvertTest, AnExporterFailureExitsOne) {
    const Result r = Run({Write("fail.sng", "{\nRhythm: 3/4\nSpeed: 5\n}\n"), "-o", "x.testout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "capture failed\n");
}

// A song named like an output (s.mid) given as its own output: refused
// before anything is read or written, however the path is spelt.
TEST_F(ConvertTest, AnOutputThatIsTheSongIsRefused) {
    const std::string text = "{\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n";
    for (const OutputType& type : OutputTypes()) {
        const std::string extension(type.Extension);
        const std::string song = Write("s." + extension, text);
        // A hard link has a path of its own and nothing in it points to the song, so comparing
        // path texts, even resolved ones, would miss that writing it writes the song.
        fs::create_hard_link(song, dir / ("hard." + extension));
        fs::create_symlink(song, dir / ("soft." + extension));
        for (const std::string& output :
             {song, (dir / "." / ("s." + extension)).string(), (dir / ("hard." + extension)).string(),
              (dir / ("soft." + extension)).string()}) {
            SCOPED_TRACE(output);
            const Result r = Run({song, "-o", output});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Will not write " + output + ": it is the same file as the input " + song + "\n");
            // Reads the song back after each refusal, as a converter that opened the output too
            // early would have emptied it by then.
            std::ifstream in(song, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
        }
    }
}

// The file and the printed records must agree byte for byte when the volume is the same, and the
// extension may be in capitals.
TEST_F(ConvertTest, JsonLinesOutputMatchesEvents) {
    const std::string song = (fs::path(BRIMOLET_SOURCE_DIR) / "examples" / "when-the-saints.sng").string();
    const std::string out = (dir / "saints.JSONL").string();
    Result r = Run({song, "-o", out, "--volume", "90"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Result events = Run({"--events", song, "--volume", "90"});
    EXPECT_EQ(written, events.out);
    // Keeps two empty outputs from passing as equal.
    EXPECT_GT(Lines(written).size(), 100u);

    // The folder of an output given with -o is not created, so this fails on writing. Only the
    // start of the message is compared, since the system's reason follows it.
    r = Run({song, "-o", (dir / "no-such-dir" / "x.jsonl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Unable to write to ", 0), 0u) << r.err;
    r = Run({(dir / "missing.sng").string(), "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (dir / "missing.sng").string() + ": File not found\n");
    const std::string bad = Write("bad.sng", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4  \n  D  x  \n");
    r = Run({bad, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad + ":7:1: ' x' is not a valid integer value\n");
}

// Songs of other formats: chosen by extension, what could not be kept said
// on standard error a line per kind, bad input said where with nothing
// written.
TEST_F(ConvertTest, OtherFormatsReadAsSongsAndReportWhatTheyCouldNotKeep) {
    const std::string rtttl = Write("tune.RTTTL", "Tune:d=8,o=5,b=125:4c,32d,e\n");
    const std::string out = (dir / "tune.sng").string();
    // At 125 BPM a 32nd note lasts 60 ms; it becomes a 16th of 120 ms, so the note after it starts
    // 60 ms late, the figure in the message. Speed 1 is 44.4 BPM and speeds are whole numbers, so
    // 125 BPM goes to the nearest, 3 * 44.4 = 133.3.
    Result r = Run({rtttl, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 32nd note has no value in songs: it and the note after it move.
    EXPECT_EQ(r.err, rtttl + ": 2 notes moved onto the note values of the song format, by up to 60.0 ms\n" + rtttl +
                         ": tempo 125.0 BPM written as speed 3 (133.3 BPM)\n");
    std::ifstream in(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "{\nName: Tune\nRhythm: 4/4\nSpeed: 3\nShift: 0\n}\n@1 V:0 N:Tune\n> C  4  > D 16  > E  8  \n");

    r = Run({"--check", rtttl});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, rtttl + ": ok\n");

    // Nothing is written for a file that does not read.
    const std::string badRtttl = Write("bad.rtttl", "Tune:d=8:\nc,\n  x\n");
    // A 14-byte header and an 8-byte track header make 22 bytes. The track claims 9 bytes of data
    // and has none, and the message gives byte 14, where that chunk starts. The length is passed
    // because the text is full of NULs.
    const std::string badMidi = Write("bad.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x09", 22));
    const std::string badIMelody = Write("bad.imy", "BEGIN:IMELODY\nMELODY:c2q\nEND:IMELODY\n");
    for (const auto& [song, message] :
         {std::pair{badRtttl, badRtttl + ":3:3: 'x' is not a note (a to g, h or p)"},
          std::pair{badMidi, badMidi + ": the chunk runs past the end of the file at byte 14"},
          std::pair{badIMelody, badIMelody + ":2:10: 'q' is not a note, a rest or a command"}}) {
        // One target serves all three songs; the check that it does not exist after each run shows
        // that reading fails before the output is created.
        const std::string target = (dir / "never.wav").string();
        r = Run({song, "-o", target});
        EXPECT_EQ(r.status, 1) << song;
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_FALSE(fs::exists(target)) << song;
        r = Run({"--check", song});
        EXPECT_EQ(r.out, message + "\n");
    }
}

TEST_F(ConvertTest, MusicXmlAndAbcReadAsSongsAndTuneChoosesAnAbcTune) {
    const std::string abc = Write("tunes.abc",
                                  "X:1\nT:First\nM:3/4\nL:1/4\nQ:1/4=90\nK:G\nB c d|[Bd]3|]\n\n"
                                  "X:2\nT:Second\nM:2/4\nL:1/8\nK:F\n|:B A:|\n");
    const std::string out = (dir / "tune.sng").string();
    // Reads the output anew at each call, so its result depends on the latest run that wrote
    // there.
    auto written = [&] {
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Result r = Run({abc, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tune's key is the song's.
    EXPECT_EQ(written(), "{\nName: First\nRhythm: 3/4\nSpeed: 2\nShift: 0\nKey: G\n}\n@1 V:0\n  B  4  > C  4  > D  4  \n"
                         "> D  2. \n@2 V:0\n  R  2. \n  B  2. \n");
    EXPECT_EQ(r.err, abc + ": 1 note of chords or overlapping notes moved to voices of their own, the highest first\n" +
                         abc + ": tempo 90.0 BPM written as speed 2 (88.9 BPM)\n");
    // The song written again keeps its key.
    const std::string first = written();
    const std::string again = Write("again.sng", first);
    r = Run({again, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(written(), first);
    r = Run({abc, "-o", out, "--tune", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The key of F turns B into B flat, written here as A#, and the repeated bar is written out
    // twice.
    EXPECT_EQ(written(), "{\nName: Second\nRhythm: 2/4\nSpeed: 3\nShift: 0\nKey: F\n}\n@1 V:0\n"
                         "  A# 8    A  8    A# 8    A  8  \n");
    // The batch reads the same tune.
    r = Run({"--convert-to", "sng", "--outdir", (dir / "batch").string(), "--tune", "2", abc});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream batch(dir / "batch" / "tunes.sng", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(batch)), std::istreambuf_iterator<char>()), written());

    // A tune number the file lacks is a failure of that file, with status 1 and the message on
    // standard output; a number below 1 is wrong for any file, so it is a usage error with status
    // 2.
    r = Run({"--check", abc, "--tune", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, abc + ":1:1: the file has no tune X:3 (its tunes: 1, 2)\n");
    r = Run({"--check", abc, "--tune", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.err).front(), "brimolet-convert: --tune must be a tune number from 1, not 0");

    // MusicXML by its three extensions, any letter case.
    const std::string score =
        "<score-partwise><work><work-title>Score</work-title></work><part-list><score-part id=\"P\"/></part-list>"
        "<part id=\"P\"><measure><attributes><divisions>1</divisions></attributes><note><pitch><step>E</step>"
        "<octave>4</octave></pitch><duration>2</duration></note></measure></part></score-partwise>";
    for (const char* name : {"score.musicxml", "score.XML"}) {
        r = Run({Write(name, score), "-o", out});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(written(), "{\nName: Score\nRhythm: 4/4\nSpeed: 3\nShift: 0\n}\n@1 V:0\n  E  2  \n") << name;
    }

    // Nothing is written for a file that does not read.
    const std::string badAbc = Write("bad.abc", "X:1\nK:C\nCDE |\n  F @\n");
    const std::string badXml = Write("bad.musicxml", "<score-partwise>\n<part-list>\n</score-partwise>");
    const std::string badMxl = Write("bad.mxl", "not an archive");
    for (const auto& [song, message] :
         {std::pair{badAbc, badAbc + ":4:5: '@' is not ABC music"},
          std::pair{badXml, badXml + ":3:3: not well-formed XML: Start-end tags mismatch"},
          std::pair{badMxl, badMxl + ": not a compressed MusicXML file: Not a zip archive"}}) {
        const std::string target = (dir / "never.wav").string();
        r = Run({song, "-o", target});
        EXPECT_EQ(r.status, 1) << song;
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_FALSE(fs::exists(target)) << song;
        r = Run({"--check", song});
        EXPECT_EQ(r.out, message + "\n");
    }
}

// Without --tracks the first track with notes is written and the one left out is named on standard
// error. Once the user has chosen a track there is nothing to report, so the iMelody run must stay
// silent.
TEST_F(ConvertTest, RtttlAndIMelodyHoldOneTrackChosenByTracks) {
    const std::string song =
        Write("two.sng", "{\nName: Two\nRhythm: 4/4\nSpeed: 5\n}\n@2 V:0\n  C  4    E  4  \n@5 V:0\n  G  2  \n");
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Result r = Run({song, "-o", (dir / "two.rtttl").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Speed 5 is 222.2 BPM. RTTTL has a fixed set of tempos and takes 225, with a message, while
    // iMelody writes 222 below without one.
    EXPECT_EQ(read(dir / "two.rtttl"), "Two:d=4,o=4,b=225:c,e\n");
    EXPECT_EQ(r.err,
              (dir / "two.rtttl").string() + ": track 5 left out: RTTTL holds one track (choose it with --tracks N)\n" +
                  (dir / "two.rtttl").string() + ": tempo 222.2 BPM written as b=225, the nearest of RTTTL's tempos\n");
    r = Run({song, "-o", (dir / "two.imy").string(), "--tracks", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read(dir / "two.imy"),
              "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Two\r\nBEAT:222\r\nSTYLE:S1\r\n"
              "MELODY:*3g1\r\nEND:IMELODY\r\n");
    // The song format holds every track, at its own number.
    r = Run({song, "-o", (dir / "copy.sng").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The copy is the song in the converter's own layout, not its bytes: the source has no Shift
    // line, and the copy gains "Shift: 0".
    EXPECT_EQ(read(dir / "copy.sng"),
              "{\nName: Two\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n@2 V:0\n  C  4    E  4  \n@5 V:0\n  G  2  \n");
}

}  // namespace
}  // namespace brimolet
