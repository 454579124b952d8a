// brimolet-convert writing MusicXML, read back by Python's XML reader and by
// a real notation program: musescore3 turns it into MIDI, whose notes must
// start at the song's times.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/MidiBytes.h"
#include "formats/SongFormats.h"
#include "song/SongLoader.h"
#include "song/TokenFormat.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
const std::string Scripts = std::string(BRIMOLET_SOURCE_DIR) + "/tests/convert/";
constexpr const char* Python = "/usr/bin/python3";  // Debian's, which has python3-mido

// 3/4 time. Track 1: a rest first (the tempo holds from the start), a
// dotted value, octave marks, a sharp, a tie across
// the bar line, eighth and quarter triplets, a half-note triplet (a third)
// cut by the bar line. Track 3: a tie through a whole measure, quintuplets
// (fifths) across bar lines. Track 2 holds only a rest.
constexpr const char* Song =
    "{\nName: Peer Test\nRhythm: 3/4\nSpeed: 5\n}\n"
    "@1 V:0 N:Lead voice\n"
    "  R  8    C  4  > E  8.   F 16    G  2 =  G  4    A#12    B 12  >>C 12  \n"
    "  R  4  < G  2    D  6    E  6    F  6    R  8    C  3    D  8  \n"
    "@2 V:0\n  R  1  \n"
    "@3 V:0\n"
    "  C  2.   C  1 =  C  4    R  5    D  5    E  5    F  5    G  5  \n";

struct Onset {
    double ms;
    int key;
};

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The notes a song strikes: note-ons with a velocity, by time and key.
std::vector<Onset> SongOnsets(const std::string& path = {}) {
    const brimolet::Song song = path.empty() ? ReadSong(Song, DefaultVolume) : LoadSong(path, DefaultVolume);
    std::vector<Onset> onsets;
    for (const Track& track : song.Tracks)
        for (int i = 0; i < track.EventCount(); ++i) {
            const NoteEvent& e = track.Events[i];
            if (e.IsNoteOn && (e.Message >> 16) != 0) onsets.push_back({e.StartTime, int((e.Message >> 8) & 0x7F)});
        }
    return onsets;
}

// Every note a song file of any format sounds, a tie as one note: start
// and end in ms and the key, in order.
struct Sounded {
    double start, end;
    int key;
    friend bool operator<(const Sounded& a, const Sounded& b) {
        return std::tie(a.start, a.key, a.end) < std::tie(b.start, b.key, b.end);
    }
};
std::vector<Sounded> SoundedNotes(const std::string& path, std::vector<std::string>* report = nullptr) {
    ConversionReport lines;
    const auto store = std::make_unique<brimolet::Song>(LoadAnySong(path, DefaultVolume, {}, &lines));
    if (report) *report = lines.Lines();
    std::vector<Sounded> notes;
    for (const Track& track : store->Tracks) {
        const std::size_t first = notes.size();
        for (int i = 0; i + 1 < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[i];
            if (on.NoteIndex < 0 || on.NoteIndex > 11) continue;
            if (on.TiedIn && notes.size() > first) {
                notes.back().end = track.Events[i + 1].StartTime;
                continue;
            }
            notes.push_back({on.StartTime, track.Events[i + 1].StartTime, int((on.Message >> 8) & 0x7F)});
        }
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

void Sort(std::vector<Onset>& onsets) {
    std::sort(onsets.begin(), onsets.end(),
              [](const Onset& a, const Onset& b) { return a.ms != b.ms ? a.ms < b.ms : a.key < b.key; });
}

class MusicXmlExport : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("musicxml-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        song = (dir / "peer.sng").string();
        std::ofstream(song, std::ios::binary) << Song;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The notation program's MIDI file of the score.
    std::string NotationProgramMidi(const std::string& score) {
        const std::string midi = (dir / "musescore.mid").string();
        fs::remove(midi);
        // Its own home, so that it keeps no settings of ours.
        int status = -1;
        const std::string log =
            Shell("cd '" + dir.string() + "' && HOME='" + dir.string() +
                      "' QT_QPA_PLATFORM=offscreen timeout 120 mscore3 -o '" + midi + "' '" + score + "' 2>&1",
                  &status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(fs::exists(midi)) << log;
        return midi;
    }

    // The notation program's MIDI of the score, as note starts.
    std::vector<Onset> NotationProgramOnsets(const std::string& score) {
        const std::string midi = NotationProgramMidi(score);
        std::vector<Onset> onsets;
        for (const std::string& line :
             Lines(Shell(std::string(Python) + " " + Scripts + "midi_notes.py '" + midi + "'"))) {
            std::istringstream in(line);
            std::string kind;
            Onset onset{};
            if (in >> kind >> onset.ms >> onset.key && kind == "note") onsets.push_back(onset);
        }
        return onsets;
    }

    // The notation program's own MusicXML of our score.
    std::string NotationProgramMusicXml(const std::string& score) {
        const std::string back = (dir / "musescore.musicxml").string();
        fs::remove(back);
        int status = -1;
        const std::string log =
            Shell("cd '" + dir.string() + "' && HOME='" + dir.string() +
                      "' QT_QPA_PLATFORM=offscreen timeout 120 mscore3 -o '" + back + "' '" + score + "' 2>&1",
                  &status);
        EXPECT_EQ(status, 0) << log;
        return back;
    }

    // Our score of the song at `path`, as musicxml_notes.py prints it, has
    // `key` and `notes`; the notation program's own MusicXML of it says the
    // same, except for beams where we wrote none (it may beam those by its
    // own rules).
    void ExpectReadBackAsWritten(const std::string& path, const std::string& key,
                                 const std::vector<std::string>& notes) {
        const std::string score = (dir / "keys.musicxml").string();
        int status = -1;
        const std::string errors = Shell(Converter + " '" + path + "' -o '" + score + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        const std::string read = Python + std::string(" ") + Scripts + "musicxml_notes.py '";
        const std::vector<std::string> ours = Lines(Shell(read + score + "'"));
        const std::vector<std::string> theirs = Lines(Shell(read + NotationProgramMusicXml(score) + "'"));
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours.front(), key);
        for (const std::string& note : notes)
            EXPECT_NE(std::find(ours.begin(), ours.end(), note), ours.end())
                << note << " in\n" << Shell(read + score + "'");
        ASSERT_EQ(theirs.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const bool beamed = ours[i].rfind("note", 0) != 0 || ours[i].substr(ours[i].rfind(' ')) != " -";
            const std::string mine = beamed ? ours[i] : ours[i].substr(0, ours[i].rfind(' '));
            const std::string back = beamed ? theirs[i] : theirs[i].substr(0, theirs[i].rfind(' '));
            EXPECT_EQ(back, mine) << "line " << i;
        }
    }

    fs::path dir;
    std::string song;
};

TEST_F(MusicXmlExport, ANotationProgramPlaysTheSongsNotesAtTheSongsTimes) {
    std::vector<Onset> expected = SongOnsets();
    Sort(expected);
    ASSERT_EQ(expected.size(), 19u);
    for (const char* extension : {"musicxml", "mxl"}) {
        SCOPED_TRACE(extension);
        const std::string score = (dir / (std::string("peer.") + extension)).string();
        int status = -1;
        const std::string errors = Shell(Converter + " '" + song + "' -o '" + score + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        std::vector<Onset> played = NotationProgramOnsets(score);
        Sort(played);
        ASSERT_EQ(played.size(), expected.size());
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].key, expected[i].key) << "note " << i << " at " << expected[i].ms << " ms";
            EXPECT_NEAR(played[i].ms, expected[i].ms, 1.0) << "note " << i << " key " << expected[i].key;
        }
    }
}

// The example songs: canons, triplets against quarters, a rest first.
TEST_F(MusicXmlExport, TheExampleSongsPlayBackNoteForNote) {
    for (const fs::path& example : fs::directory_iterator(fs::path(BRIMOLET_SOURCE_DIR) / "examples")) {
        if (example.extension() != ".sng") continue;
        SCOPED_TRACE(example.filename().string());
        std::vector<Onset> expected = SongOnsets(example.string());
        Sort(expected);
        const std::string score = (dir / "example.mxl").string();
        int status = -1;
        const std::string errors = Shell(Converter + " '" + example.string() + "' -o '" + score + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        std::vector<Onset> played = NotationProgramOnsets(score);
        Sort(played);
        ASSERT_EQ(played.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < played.size(); ++i)
            if (played[i].key != expected[i].key || std::abs(played[i].ms - expected[i].ms) > 1.0) ++wrong;
        EXPECT_EQ(wrong, 0) << "of " << played.size() << " notes";
    }
}

// The notation program's MIDI file of our score, read by our MIDI file
// reader: every note starts and ends where it does in the song, nothing is
// reported lost.
TEST_F(MusicXmlExport, TheNotationProgramsMidiFileReadsBackNoteForNote) {
    for (const fs::path& example : fs::directory_iterator(fs::path(BRIMOLET_SOURCE_DIR) / "examples")) {
        if (example.extension() != ".sng") continue;
        SCOPED_TRACE(example.filename().string());
        const std::vector<Sounded> expected = SoundedNotes(example.string());
        const std::string score = (dir / "example.mxl").string();
        int status = -1;
        const std::string errors = Shell(Converter + " '" + example.string() + "' -o '" + score + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        std::vector<std::string> report;
        const std::vector<Sounded> read = SoundedNotes(NotationProgramMidi(score), &report);
        EXPECT_TRUE(report.empty()) << report.front();
        ASSERT_EQ(read.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i].key != expected[i].key || std::abs(read[i].start - expected[i].start) > 1.0 ||
                std::abs(read[i].end - expected[i].end) > 1.0)
                ++wrong;
        EXPECT_EQ(wrong, 0) << "of " << read.size() << " notes";
    }
}

// Headers that read the tracks at different speeds (the second track's
// eighths half as long as the first's, then a third of the way again): the
// notation program plays every note when the song does. A song with no
// notes opens too, as one measure of rest.
TEST_F(MusicXmlExport, TracksReadAtTheirOwnSpeedsPlayAtTheSongsTimes) {
    const std::string eighths = "  C  8    D  8    E  8    F  8    G  8    A  8    B  8  > C  8  \n";
    const struct {
        const char* name;
        std::string text;
        std::size_t notes;
    } cases[] = {
        {"two speeds",
         "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n" + eighths + "{\nRhythm: 4/4\nSpeed: 10\n}\n@2 V:0\n" + eighths +
             eighths,
         24},
        {"three speeds",
         "{\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n" + eighths + "{\nRhythm: 3/4\nSpeed: 10\n}\n@2 V:0\n" + eighths +
             "{\nRhythm: 3/4\nSpeed: 3\n}\n@3 V:0\n" + eighths,
         24},
        {"no notes", "{\nName: Silence\nRhythm: 4/4\nSpeed: 5\n}\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "speeds.sng").string();
        std::ofstream(path, std::ios::binary) << c.text;
        std::vector<Onset> expected = SongOnsets(path);
        Sort(expected);
        ASSERT_EQ(expected.size(), c.notes);
        const std::string score = (dir / "speeds.musicxml").string();
        int status = -1;
        const std::string errors = Shell(Converter + " '" + path + "' -o '" + score + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << errors;
        std::vector<Onset> played = NotationProgramOnsets(score);
        Sort(played);
        ASSERT_EQ(played.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < played.size(); ++i)
            if (played[i].key != expected[i].key || std::abs(played[i].ms - expected[i].ms) > 1.0) ++wrong;
        EXPECT_EQ(wrong, 0) << "of " << played.size() << " notes";
    }
}

// Keys found from the pitches (this format writes only sharps) and given
// by the song: the notation program reads our score back with the same
// key, every note spelled, valued and marked as we wrote it (its own
// MusicXML of it says so), and the beams we wrote kept.
TEST_F(MusicXmlExport, ANotationProgramReadsTheKeyAndTheNotesAsWritten) {
    const struct {
        const char* name;
        std::string text;
        const char* key;                 // "key P1 FIFTHS MODE"
        std::vector<std::string> notes;  // some of the notes, as musicxml_notes.py prints them
    } cases[] = {
        {"F major",
         "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n"
         "f8 g8 a8 a#8 c4 a4 g8 a8 a#8 g8 f2\n"
         "c12 d12 e12 f4 a#4 a4 f16 g16 a16 a#16 c4 f2\n",
         "key P1 -1 major",
         {"note P1 1 B -1 4 eighth 0 - - end", "note P1 3 C 0 4 eighth 0 - 3 begin",
          "note P1 4 B -1 4 16th 0 - - end"}},
        {"D minor",
         "{\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n"
         "d4 f4 a4 c#4 d2 a#8 a8 g8 f8 e4 d2.\n",
         "key P1 -1 minor", {"note P1 2 C 1 4 quarter 0 sharp - -", "note P1 3 B -1 4 eighth 0 - - begin"}},
        {"G major, two voices",
         "{\nRhythm: 6/8\nSpeed: 5\n}\n@1 V:0\n"
         "g8 a8 b8 >c4 b8 a4. f#4. g8 f#8 e8 d4.\n"
         "@2 V:0\n<g4. <d4. <c4. <d4. <g4. <d4.\n",
         "key P1 1 major", {"note P1 2 F 1 4 quarter 1 - - -", "note P2 1 G 0 3 quarter 1 - - -"}},
        {"a key named by the song",
         "{\nRhythm: 4/4\nSpeed: 5\nKey: Eb\n}\n@1 V:0\n"
         "d#4 g4 a#4 g#4 g4 f4 d#2\n",
         "key P1 -3 major", {"note P1 1 E -1 4 quarter 0 - - -", "note P1 1 A -1 4 quarter 0 - - -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "keys.sng").string();
        std::ofstream(path, std::ios::binary) << FormatSongText(c.text);
        ExpectReadBackAsWritten(path, c.key, c.notes);
    }
}

// A MIDI file's key signature (G minor, which these notes alone would not
// tell) is the score's key.
TEST_F(MusicXmlExport, AMidiFilesKeySignatureIsTheScoresKey) {
    using namespace test;
    std::string track = Meta(0, 0x59, std::string("\xFE\x01", 2)) + Meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));
    for (const int key : {70, 74, 77, 75}) track += Event(0, {0x90, key, 80}) + Event(96, {0x80, key, 0});
    track += Event(0, {0x90, 70, 80}) + Event(192, {0x80, 70, 0});
    const std::string path = (dir / "in-b-flat.mid").string();
    std::ofstream(path, std::ios::binary) << Smf(0, 96, {track});
    ExpectReadBackAsWritten(path, "key P1 -2 minor",
                            {"note P1 1 B -1 4 quarter 0 - - -", "note P1 1 E -1 5 quarter 0 - - -",
                             "note P1 2 B -1 4 half 0 - - -"});
}

TEST_F(MusicXmlExport, TheScoreCarriesNamesMeterTempoAndMeasuresThatAddUp) {
    for (const char* extension : {"musicxml", "mxl"}) {
        SCOPED_TRACE(extension);
        const std::string score = (dir / (std::string("peer.") + extension)).string();
        int status = -1;
        ASSERT_EQ((Shell(Converter + " '" + song + "' -o '" + score + "' 2>&1", &status), status), 0);
        const std::string read =
            Shell(std::string(Python) + " " + Scripts + "musicxml_read.py '" + score + "'", &status);
        ASSERT_EQ(status, 0) << read;
        const std::vector<std::string> lines = Lines(read);
        auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has("title Peer Test")) << read;
        // Track 2 plays (it holds a rest): a part of its own, its number for a name.
        for (const char* line : {"part P1 Lead voice", "part P2 Track 2", "part P3 Track 3", "time P1 3 4",
                                 "time P3 3 4", "tempo P1 1 222.222222"})
            EXPECT_TRUE(has(line)) << line << "\n" << read;
        EXPECT_EQ(read.find("badmeasure"), std::string::npos) << read;
        // Every part as long as the longest: five measures of 3/4.
        EXPECT_TRUE(has("marks P2 0 0 5")) << read;
        for (const std::string& line : lines)
            if (line.rfind("marks P1", 0) == 0 || line.rfind("marks P3", 0) == 0) {
                std::istringstream in(line.substr(9));
                int ties = 0, tuplets = 0, measures = 0;
                in >> ties >> tuplets >> measures;
                EXPECT_GT(ties, 0) << line;
                EXPECT_GT(tuplets, 0) << line;
                EXPECT_EQ(measures, 5) << line;
            }
        if (std::string(extension) == "mxl") {
            EXPECT_TRUE(has("first mimetype 0")) << "stored, first: " << read;
        }
    }
}

TEST_F(MusicXmlExport, TheSameSongGivesTheSameBytesAndFailuresLeaveNoFile) {
    for (const char* extension : {"musicxml", "mxl"}) {
        SCOPED_TRACE(extension);
        const std::string a = (dir / (std::string("a.") + extension)).string();
        const std::string b = (dir / (std::string("b.") + extension)).string();
        ASSERT_EQ(std::system((Converter + " '" + song + "' -o '" + a + "'").c_str()), 0);
        ASSERT_EQ(std::system((Converter + " '" + song + "' -o '" + b + "'").c_str()), 0);
        EXPECT_EQ(Shell("cmp '" + a + "' '" + b + "' && echo same"), "same\n");
    }
    std::ofstream(song, std::ios::binary) << "{\nRhythm:3/4\nSpeed:5\n}\n@1 V:0\n  C  4    D  x  \n";
    const std::string out = (dir / "bad.mxl").string();
    int status = -1;
    const std::string errors = Shell(Converter + " '" + song + "' -o '" + out + "' 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, song + ":6:9: ' x' is not a valid integer value\n");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace brimolet
