// brimolet-convert writing .mid and .wav, checked with mido and numpy.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "ExportTools.h"

namespace brimolet {
namespace {

using fixture::RunCommand;
using fixture::TempPath;

// Runs the built converter as a child process on a small song and judges it by its exit code, its
// standard error and the files it leaves, which separate Python scripts read back. SetUp writes
// the song before each test, Convert runs the program on it with the given options, and Errors and
// OutputExists look at what came of it. A test that needs another song or another output file
// overwrites `song` or sets `output` before it calls Convert.
const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
// Handed to the converter with --soundfont by tests that render a .wav; it has to be installed,
// since a SoundFont that cannot be loaded ends the converter with exit code 1.
const std::string SmallSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class ConvertExport : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing converter
        // shows as this message and not as a puzzling exit code.
        ASSERT_EQ(stat(Converter.c_str(), &st), 0) << "build brimolet-convert first: " << Converter;
        // The temporary stream closes at the end of the statement, so the song is on disk before
        // Convert starts the program. At speed 5 a quarter note lasts 270 ms: the tied C of track
        // 1 lasts 270 + 135 = 405 ms, the rest ends at 540 ms and the D, a triplet eighth of 90
        // ms, at 630 ms.
        std::ofstream(song, std::ios::binary) << "{\nName: Tune\nRhythm: 4/4\nSpeed: 5\n}\n"
                                                 "@1 V:0\n  C  4 =  C  8    R  8    D 12  \n"
                                                 "@2 V:5\n  G  2  \n";
    }
    void TearDown() override {
        // Removing a file that was never written just fails unnoticed, so one list serves tests
        // with different outputs. A test that makes a file under another name has to remove it
        // itself.
        for (const char* name : {"convert.sng", "convert.mid", "convert.wav", "convert.err", "empty.wav", "long.wav"}) {
            std::remove(TempPath(name).c_str());
        }
    }
    // Runs the converter; its standard error goes to `errors`.
    int Convert(const std::string& arguments) {
        // The shell empties the file behind `2>` at each run, so Errors shows the latest run
        // alone.
        return RunCommand(Converter + " " + song + " " + arguments + " 2>" + errors).exitCode;
    }
    std::string Errors() const {
        std::ifstream in(errors);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool OutputExists() const {
        struct stat st;
        return stat(output.c_str(), &st) == 0;
    }
    std::string song = TempPath("convert.sng");
    std::string output = TempPath("convert.mid");
    std::string errors = TempPath("convert.err");
};

TEST_F(ConvertExport, MidiFileCarriesTheOptions) {
    ASSERT_EQ(Convert("-o " + output + " --instrument 5 --tracks 1 --volume 60"), 0) << Errors();
    const fixture::CommandResult read = RunCommand(std::string(fixture::SystemPython) + " " +
                                                   fixture::ScriptPath("export_read_midi.py") + " " + output);
    // With 480 ticks to a quarter note of 270 ms, the tied C ends at 405 ms or tick 720, and the D
    // runs from 540 ms, tick 960, for 160 ticks.
    ASSERT_EQ(read.exitCode, 0);
    // Track 2 left out; velocity 60; the tie sounds through; the rest is gone.
    EXPECT_EQ(read.output,
              "file 1 480 2\n"
              "name 0 Tune\n"
              "tempo 270000\n"
              "msg 1 0 0.0 program_change 0 5 0\n"
              "msg 1 0 0.0 note_on 0 60 60\n"
              "msg 1 720 0.40499999999999997 note_off 0 60 0\n"
              "msg 1 960 0.5399999999999999 note_on 0 62 60\n"
              "msg 1 1120 0.63 note_off 0 62 0\n");
}

TEST_F(ConvertExport, WavFileIsStereo16BitAt44100) {
    output = TempPath("convert.wav");
    ASSERT_EQ(Convert("-o " + output + " --tracks 2 --soundfont " + SmallSoundFont), 0) << Errors();
    const fixture::CommandResult analysis =
        RunCommand(std::string(fixture::SystemPython) + " " + fixture::ScriptPath("export_analyse_wav.py") + " " +
                   output + " 100:500");
    ASSERT_EQ(analysis.exitCode, 0);
    std::istringstream in(analysis.output);
    std::string word;
    int channels = 0, rate = 0, width = 0;
    long frames = 0;
    // The three words skipped after the frame count are the kind and the two bounds of the pitch
    // record, so hz gets its last field. This holds only while the pitch record directly follows
    // the format record.
    double hz = 0.0;
    in >> word >> channels >> rate >> width >> frames >> word >> word >> word >> hz;
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(width, 2);
    EXPECT_GT(frames, 44100 * 540 / 1000);                    // the half note of track 2, then its tail
    EXPECT_NEAR(hz, 392.0, 392.0 * 0.03) << analysis.output;  // G above middle C, piano
    EXPECT_TRUE(Errors().empty()) << "no progress bar when standard error is not a terminal: " << Errors();
}

TEST_F(ConvertExport, SongWithoutNotesGivesValidEmptyFiles) {
    std::ofstream(song, std::ios::binary) << "{\nName: Quiet\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  R  4  \n";
    ASSERT_EQ(Convert("-o " + output), 0) << Errors();
    const fixture::CommandResult read = RunCommand(std::string(fixture::SystemPython) + " " +
                                                   fixture::ScriptPath("export_read_midi.py") + " " + output);
    EXPECT_EQ(read.exitCode, 0);
    // With nothing to play, just the track with the name and the tempo is left: one track and no
    // msg record.
    EXPECT_EQ(read.output, "file 1 480 1\nname 0 Quiet\ntempo 270000\n");

    output = TempPath("empty.wav");
    ASSERT_EQ(Convert("-o " + output + " --soundfont " + SmallSoundFont), 0) << Errors();
    const fixture::CommandResult analysis = RunCommand(std::string(fixture::SystemPython) + " " +
                                                       fixture::ScriptPath("export_analyse_wav.py") + " " + output);
    EXPECT_EQ(analysis.exitCode, 0);
    // A search backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the frame count open.
    EXPECT_EQ(analysis.output.rfind("format 2 44100 2 ", 0), 0u) << analysis.output;
    EXPECT_NE(analysis.output.find("\npeak "), std::string::npos) << analysis.output;
    EXPECT_EQ(analysis.output.find("onset"), std::string::npos) << "silent: " << analysis.output;
}

TEST_F(ConvertExport, FailuresGiveAMessageAndNoFile) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    // Exit code 1 goes with a file that could not be read or written, 2 with an option value that
    // was refused. 128 is one past the highest MIDI program, and --tracks counts from 1.
    const Case cases[] = {
        {"-o " + TempPath("convert.wav") + " --soundfont /nonexistent.sf2", 1, "/nonexistent.sf2"},
        {"-o /nonexistent-dir/out.mid", 1, "Unable to write to /nonexistent-dir/out.mid"},
        {"-o " + output + " --instrument 128", 2, "--instrument"},
        {"-o " + output + " --tracks 0", 2, "--tracks"},
        {"-o " + output + " --volume loud", 2, "--volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Convert(c.arguments), c.exitCode);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << Errors();
        EXPECT_FALSE(OutputExists());
        struct stat st;
        // The first case writes a .wav, which OutputExists does not see because `output` still
        // names the .mid file.
        EXPECT_NE(stat(TempPath("convert.wav").c_str(), &st), 0);
    }
}

TEST_F(ConvertExport, AFileThatIsNoSoundFontGivesOneLineWithFluidSynthsReason) {
    // The libraries under FluidSynth print on standard error unless their
    // messages are taken into ours: only our one line may appear.
    const std::string notASoundFont = TempPath("not-a-soundfont.sf2");
    std::ofstream(notASoundFont) << "hello\n";
    output = TempPath("convert.wav");
    EXPECT_EQ(Convert("-o " + output + " --soundfont " + notASoundFont), 1);
    const std::string errors = Errors();
    EXPECT_EQ(errors.rfind("The SoundFont " + notASoundFont + " could not be loaded: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("Failed to load SoundFont"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(OutputExists());
    std::remove(notASoundFont.c_str());
}

TEST_F(ConvertExport, LongSongShowsProgressOnATerminal) {
    std::string notes;
    for (int i = 0; i < 1000; ++i) {
        notes += "  C 16    E 16  \n";  // 135 s of sixteenths
    }
    std::ofstream(song, std::ios::binary) << "{\nName: Long\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n" << notes;
    // Convert would not do here, as its `2>` takes standard error away from the terminal. script
    // copies what appears on its terminal to standard output, so run.output holds the progress
    // bar; -e passes on the converter's exit code, and /dev/null takes the typescript.
    output = TempPath("long.wav");
    // script(1) gives the converter a terminal.
    const fixture::CommandResult run = RunCommand("script -qec '" + Converter + " " + song + " -o " + output +
                                                  " --soundfont " + SmallSoundFont + "' /dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("] 100%"), std::string::npos) << run.output;
    EXPECT_TRUE(OutputExists());
}

}  // namespace
}  // namespace brimolet
