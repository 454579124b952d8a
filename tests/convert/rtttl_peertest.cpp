// Our RTTTL heard by an RTTTL reader of the npm registry (rtttl-parse,
// installed into .peers/npm by scripts/setup): the song's track, note for
// note, at the song's tempo.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
const std::string Reader = std::string(BRIMOLET_SOURCE_DIR) + "/tests/convert/rtttl_read.js";
const std::string Module = std::string(BRIMOLET_SOURCE_DIR) + "/.peers/npm/node_modules/rtttl-parse";

std::string Shell(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// A struck note: where it starts and ends in quarter notes, and its key.
struct Struck {
    double start, end;
    int key;
};

// The notes of track 1 of a song, a tie as one note.
std::vector<Struck> SongTrack(const std::string& path, double& quarterMs) {
    const auto store = std::make_unique<Song>(LoadSong(path, DefaultVolume));
    SongState window;
    window.Apply(*store, true);
    quarterMs = 1350.0 / std::stoi(window.Speed);
    std::vector<Struck> notes;
    for (const Track& track : store->Tracks) {
        if (track.EventCount() == 0) continue;
        for (int i = 0; i + 1 < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[i];
            if (on.NoteIndex < 0 || on.NoteIndex > 11) continue;
            const double end = track.Events[i + 1].StartTime / quarterMs;
            if (on.TiedIn && !notes.empty()) notes.back().end = end;
            else notes.push_back({on.StartTime / quarterMs, end, int((on.Message >> 8) & 0x7F)});
        }
        break;
    }
    return notes;
}

TEST(RtttlPeer, AnRtttlReaderOfTheNpmRegistryHearsTheSongsTrack) {
    ASSERT_TRUE(fs::exists(Module)) << "run scripts/setup: it installs rtttl-parse into .peers/npm";
    const fs::path dir = fs::path(::testing::TempDir()) / ("rtttl-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const fs::path& example : fs::directory_iterator(fs::path(BRIMOLET_SOURCE_DIR) / "examples")) {
        if (example.extension() != ".sng") continue;
        SCOPED_TRACE(example.filename().string());
        double quarterMs = 0;
        const std::vector<Struck> expected = SongTrack(example.string(), quarterMs);
        const std::string out = (dir / "tune.rtttl").string();
        int status = -1;
        const std::string report = Shell(Converter + " '" + example.string() + "' -o '" + out + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << report;

        // Its warnings (a tempo outside the b= values of old phones) go to
        // standard error and must not name the tempo (a long name is only
        // warned about); what it hears, to standard output.
        const std::string warnings = (dir / "warnings").string();
        const std::string heard =
            Shell("node '" + Reader + "' '" + Module + "' '" + out + "' 2>'" + warnings + "'", &status);
        ASSERT_EQ(status, 0) << heard;
        std::ifstream warned(warnings);
        const std::string warning((std::istreambuf_iterator<char>(warned)), std::istreambuf_iterator<char>());
        EXPECT_EQ(warning.find("BPM"), std::string::npos) << warning;
        std::istringstream lines(heard);
        std::string kind;
        double bpm = 0;
        ASSERT_TRUE(lines >> kind >> bpm && kind == "tempo") << heard;
        // One of the format's tempos, within half a step of theirs (about 6 %),
        // and said when it is not the song's.
        EXPECT_NEAR(60000.0 / bpm, quarterMs, quarterMs * 0.07);
        if (std::abs(60000.0 / bpm - quarterMs) > 1e-6 * quarterMs) {
            EXPECT_NE(report.find("written as b=" + std::to_string(std::lround(bpm))), std::string::npos) << report;
        }
        std::vector<Struck> played;
        double at = 0, frequency = 0, ms = 0;
        while (lines >> kind >> frequency >> ms) {
            const double length = ms * bpm / 60000.0;  // in quarters at the peer's own tempo
            if (frequency > 0)
                played.push_back({at, at + length, int(std::lround(69 + 12 * std::log2(frequency / 440.0)))});
            at += length;
        }
        ASSERT_FALSE(played.empty()) << heard;
        // RTTTL's octaves are 4 to 7: a track below them moves up whole, and
        // the converter says so.
        const int shift = played.front().key - expected.front().key;
        EXPECT_EQ(shift % 12, 0);
        if (shift != 0) {
            EXPECT_NE(report.find("octave"), std::string::npos) << report;
        }
        // Each song note is struck at its start; a note longer than any
        // RTTTL value is struck again within itself (and reported).
        std::size_t p = 0;
        for (const Struck& note : expected) {
            ASSERT_LT(p, played.size());
            EXPECT_NEAR(played[p].start, note.start, 1e-6);
            EXPECT_EQ(played[p].key - shift, note.key) << "at quarter " << note.start;
            while (p + 1 < played.size() && played[p].end < note.end - 1e-6) {
                ++p;
                EXPECT_EQ(played[p].key - shift, note.key) << "struck again at quarter " << played[p].start;
                EXPECT_NE(report.find("struck again"), std::string::npos) << report;
            }
            EXPECT_NEAR(played[p].end, note.end, 1e-6) << "at quarter " << note.start;
            ++p;
        }
        EXPECT_EQ(p, played.size());
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace brimolet
