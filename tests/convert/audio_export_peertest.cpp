// brimolet-convert writing FLAC, Ogg Vorbis and MP3, decoded by sox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FrequencyAnalysis.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
// Must equal the -r value given to sox in Decode, since times are turned into sample positions
// with it.
constexpr double Rate = 44100.0;

// Speed 5: a quarter lasts 270 ms. A flute, whose fundamental is its
// strongest partial; keys 69, 76 (one octave up: E) and 57 (one down: A).
constexpr const char* Song =
    "{\nName: Flute\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n"
    "  A  4    R  4  > E  4    R  4  < A  4    R  4  \n";
struct Note {
    double startMs;
    int key;
};
// Each note is a quarter followed by a quarter rest, so the starts are 2 * 270 = 540 ms apart.
constexpr Note Notes[] = {{0, 69}, {540, 76}, {1080, 57}};

// The file decoded by sox: interleaved stereo floats at 44.1 kHz.
std::vector<float> Decode(const std::string& path) {
    // Raw 32-bit floats need no header parsing and can be read straight into a float array.
    const std::string command = "sox -q '" + path + "' -t raw -e floating-point -b 32 -r 44100 -c 2 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<float> samples;
    // An empty result stands for failure. A sox that cannot decode the file gives no samples
    // either, and the length check in the test then fails.
    if (!pipe) return samples;
    float block[4096];
    std::size_t n;
    while ((n = std::fread(block, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), block, block + n);
    pclose(pipe);
    return samples;
}

// Cuts a stretch of time out of the samples. The end is clipped to what exists, and a start past
// the end gives an empty vector. From 60 to 260 ms is 2646 to 11466, which is 8820 samples.
std::vector<float> Segment(const std::vector<float>& mono, double fromMs, double toMs) {
    const auto from = static_cast<std::size_t>(fromMs * Rate / 1000.0);
    const auto to = std::min(mono.size(), static_cast<std::size_t>(toMs * Rate / 1000.0));
    return from < to ? std::vector<float>(mono.begin() + long(from), mono.begin() + long(to)) : std::vector<float>{};
}

class AudioExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::path(::testing::TempDir()) / ("audio-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        song = (dir / "flute.sng").string();
        std::ofstream(song, std::ios::binary) << Song;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the exit code, or -1 when the shell did not exit normally. Standard error goes to a
    // file that each run overwrites, so Errors() tells of the latest run only.
    int Convert(const std::string& arguments) {
        const std::string command = Converter + " '" + song + "' " + arguments + " 2>'" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Errors() const {
        std::ifstream in(dir / "err");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir;
    std::string song;
};

// Checks pitch and silence instead of exact samples, because Ogg Vorbis and MP3 are lossy and do
// not give back the samples that were encoded.
TEST_F(AudioExport, EachNoteSoundsAtItsPitchAndTheRestsAreQuiet) {
    for (const char* extension : {"flac", "ogg", "mp3"}) {
        SCOPED_TRACE(extension);
        const std::string out = (dir / (std::string("flute.") + extension)).string();
        ASSERT_EQ(Convert("-o '" + out + "' --instrument 73"), 0) << Errors();
        EXPECT_EQ(Errors(), "");
        const std::vector<float> mono = test::LeftChannel(Decode(out));
        // The last rest, then a release tail that ended before the 5 s cap
        // (MP3 adds an encoder delay and pads its last frame).
        EXPECT_GT(mono.size(), static_cast<std::size_t>(1.62 * Rate));
        // Six quarters of 270 ms make 1.62 s, the lower bound above. With a tail of 5 s that is
        // 6.62 s, and the rest up to 6.7 is slack for padding.
        EXPECT_LT(mono.size(), static_cast<std::size_t>(6.7 * Rate));
        for (const Note& note : Notes) {
            SCOPED_TRACE(note.key);
            // Leaves out the attack in the first 60 ms and stops 10 ms before the note ends at 270
            // ms.
            const std::vector<float> sound = Segment(mono, note.startMs + 60, note.startMs + 260);
            // The stretch is 8820 samples when the file is long enough. The assertion stops the
            // test before a shorter one is analysed.
            ASSERT_GT(sound.size(), 8192u);
            // Neighbouring keys differ by about 6 percent in frequency, so a tolerance of 1
            // percent tells them apart.
            EXPECT_NEAR(test::DominantFrequency(sound, Rate) / test::KeyFrequency(note.key), 1.0, 0.01);
            // The middle of the following rest, after the flute's release.
            const double rest = test::Rms(Segment(mono, note.startMs + 450, note.startMs + 540));
            // Compared with the note itself, so the check does not depend on the overall volume. A
            // tenth of the level is 20 dB down.
            EXPECT_LT(rest, test::Rms(sound) / 10) << "rest after the note";
        }
    }
}

// Nothing that changes from run to run may reach the file. An Ogg stream, for one, carries a
// serial number, which must come out the same both times.
TEST_F(AudioExport, TheSameSongGivesTheSameBytes) {
    for (const char* extension : {"flac", "ogg", "mp3"}) {
        SCOPED_TRACE(extension);
        const std::string a = (dir / (std::string("a.") + extension)).string();
        const std::string b = (dir / (std::string("b.") + extension)).string();
        ASSERT_EQ(Convert("-o '" + a + "'"), 0) << Errors();
        ASSERT_EQ(Convert("-o '" + b + "'"), 0) << Errors();
        std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
        const std::string bytesA{std::istreambuf_iterator<char>(fa), {}},
            bytesB{std::istreambuf_iterator<char>(fb), {}};
        // Two missing or empty files would also be equal, so the size is checked first.
        EXPECT_GT(bytesA.size(), 1000u);
        EXPECT_TRUE(bytesA == bytesB);
    }
}

TEST_F(AudioExport, FailuresSayWhatWentWrongAndLeaveNoFile) {
    struct Case {
        std::string arguments, output, message;
    };
    const std::string flac = (dir / "x.flac").string();
    // One failure comes before any sound can be made, the other from an output folder that does
    // not exist and must not be created.
    const Case cases[] = {
        {"-o '" + flac + "' --soundfont /nonexistent.sf2", flac, "/nonexistent.sf2"},
        {"-o '" + (dir / "no-dir" / "x.ogg").string() + "'", (dir / "no-dir" / "x.ogg").string(),
         "Unable to write to " + (dir / "no-dir" / "x.ogg").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Convert(c.arguments), 1);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << Errors();
        EXPECT_FALSE(fs::exists(c.output));
    }
    // Replaces the fixture's song with one whose note value is 0. The notes are on the sixth line
    // of the text, hence the 6 in the expected position.
    std::ofstream(song, std::ios::binary) << "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  0  \n";
    EXPECT_EQ(Convert("-o '" + flac + "'"), 1);
    EXPECT_EQ(Errors(), song + ":6:1: Floating point division by zero\n");
    EXPECT_FALSE(fs::exists(flac));
}

}  // namespace
}  // namespace brimolet
