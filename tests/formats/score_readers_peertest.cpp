// The MusicXML and ABC readers against real programs: an ABC tune reads
// with the notes at the times abc2midi's MIDI file plays them; a MusicXML
// file musescore3 writes from our export of a song reads back as that song;
// MuseScore's own demo scores read with the notes its MIDI file plays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <sstream>

#include "ScoreNotes.h"
#include "formats/AbcReader.h"
#include "formats/MidiFileReader.h"
#include "formats/MusicXmlReader.h"
#include "formats/SongFormats.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
const fs::path Examples = fs::path(BRIMOLET_SOURCE_DIR) / "examples";
const fs::path Demos = "/usr/share/mscore3-3.2/demos";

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

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class ScorePeers : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("score-readers-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // abc2midi's MIDI file of tune X:number of the text.
    Melody Abc2MidiNotes(const std::string& text, int number) {
        const fs::path abc = dir / "tune.abc", midi = dir / "tune.mid";
        std::ofstream(abc, std::ios::binary) << text;
        fs::remove(midi);
        int status = -1;
        const std::string log = Shell("abc2midi '" + abc.string() + "' " + std::to_string(number) + " -o '" +
                                          midi.string() + "' 2>&1",
                                      &status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(fs::exists(midi)) << log;
        ConversionReport report;
        return ReadMidiFile(Bytes(midi), report, 64);
    }

    // musescore3 converting a file by the extensions, in a home of its own.
    void MuseScore(const fs::path& from, const fs::path& to) {
        int status = -1;
        const std::string log = Shell("cd '" + dir.string() + "' && HOME='" + dir.string() +
                                          "' QT_QPA_PLATFORM=offscreen timeout 120 mscore3 -o '" + to.string() +
                                          "' '" + from.string() + "' 2>&1",
                                      &status);
        ASSERT_EQ(status, 0) << log;
        ASSERT_TRUE(fs::exists(to)) << log;
    }

    fs::path dir;
};

// Tunes for abc2midi: keys and modes, accidentals in the bar, lengths,
// broken rhythm, tuplets, ties, chords, rests, repeats with endings and
// voices. No chord symbols: abc2midi would accompany them.
constexpr const char* Tunes =
    "X:1\nT:Keys and lengths\nM:4/4\nL:1/8\nQ:1/4=96\nK:Ador\n"
    "A>B c<d e2 ^f=f | _g3/2 g/ a' b, c'' C,, z2 | A>>B c//d//e/ f4 |\n"
    "[K:Eb] B e A a [K:F#m] f c g G |]\n"
    "\n"
    "X:2\nT:Tuplets ties chords\nM:6/8\nL:1/8\nQ:3/8=70\nK:G\n%%MIDI chordattack 0\n"
    "(3ABc (2de f3 | (3:2:2A2B c- c2 z | [CEG]3 [G,B,D]2 [CE]- | [CE]6 |\n"
    "(4:3:4abag f3 | (5:4:5defga z |]\n"
    "\n"
    "X:3\nT:Repeats and endings\nM:3/4\nL:1/4\nK:D\n"
    "|: d e f |1 g a b :|2 a g f || |: c3 | [1 B A G :| [2 G F E |]\n"
    "|: D E F :: G A B :|\n"
    "\n"
    "X:4\nT:Voices\nM:2/4\nL:1/8\nQ:1/4=120\nK:Bb\n"
    "V:1 name=\"Upper\"\nV:2 name=\"Lower\" clef=bass\n"
    "V:1\nB c d e | f2 g2 |: a b c' d' :|\n"
    "V:2\nL:1/4\nB,, F, | D, B,, |: F, F, :|\n";

TEST_F(ScorePeers, AbcTunesReadWithTheNotesAbc2MidiPlays) {
    for (int tune = 1; tune <= 4; ++tune) {
        ConversionReport report;
        const Melody ours = ReadAbc(Tunes, report, tune, 64);
        const Melody theirs = Abc2MidiNotes(Tunes, tune);
        EXPECT_FALSE(AllNotes(ours).empty()) << "tune " << tune;
        // abc2midi's notes start a tick late and end a tick early at 480
        // ticks a quarter, a fifth of a unit: where a quintuplet's time
        // falls between units, the nearest unit may differ by one.
        const std::vector<PlacedNote> a = AllNotes(ours), b = AllNotes(theirs);
        ASSERT_EQ(a.size(), b.size()) << "tune " << tune << ": " << ::testing::PrintToString(a) << " against "
                                      << ::testing::PrintToString(b);
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].Key, b[i].Key) << "tune " << tune << ", note " << i;
            EXPECT_LE(std::abs(a[i].Start - b[i].Start), 1) << "tune " << tune << ", note " << i;
            EXPECT_LE(std::abs(a[i].Start + a[i].Length - b[i].Start - b[i].Length), 1)
                << "tune " << tune << ", note " << i;
        }
        EXPECT_NEAR(ours.QuarterMs, theirs.QuarterMs, 0.01) << "tune " << tune;
    }
}

TEST_F(ScorePeers, MusicXmlThatMuseScoreWritesFromOurExportReadsBackAsTheSong) {
    for (const auto& entry : fs::directory_iterator(Examples)) {
        const fs::path song = entry.path();
        const fs::path ours = dir / "ours.musicxml", theirs = dir / "theirs.musicxml";
        int status = -1;
        const std::string log =
            Shell("'" + Converter + "' '" + song.string() + "' -o '" + ours.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << log;
        MuseScore(ours, theirs);
        // The song text that the file becomes, against the song's own.
        ConversionReport report;
        const ConvertedSong read = ConvertSongFile(theirs.string(), SongFormat::MusicXml);
        const Song back = ReadSong(read.Text, DefaultVolume);
        const Song original = LoadSong(song.string(), DefaultVolume);
        ASSERT_FALSE(back.Error) << song << ": " << back.Error->what();
        std::multiset<std::tuple<double, double, int>> sounded[2];
        for (int which = 0; which < 2; ++which) {
            const Song& s = which == 0 ? original : back;
            for (const Track& track : s.Tracks) {
                // A tie sounds as one note, however the notes are split.
                std::optional<std::tuple<double, double, int>> last;
                for (int i = 0; i + 1 < track.EventCount(); i += 2) {
                    const NoteEvent& on = track.Events[i];
                    if (on.NoteIndex > 11) continue;
                    if (on.TiedIn && last) {
                        std::get<1>(*last) = track.Events[i + 1].StartTime;
                        continue;
                    }
                    if (last) sounded[which].insert(*last);
                    last = {{on.StartTime, track.Events[i + 1].StartTime, int(on.Message >> 8 & 0x7F)}};
                }
                if (last) sounded[which].insert(*last);
            }
        }
        EXPECT_FALSE(sounded[0].empty()) << song;
        EXPECT_EQ(sounded[0], sounded[1]) << song;
        EXPECT_EQ(read.Report.Lines(), std::vector<std::string>{}) << song;
    }
}

// A measure of a jump fixture: barlines and directions around one whole
// note, in the top part; the lower part holds the notes alone.
struct JumpMeasure {
    std::string Left, Before, After, Right;
};

// Two parts (the lower a fifth below) of whole notes C, D, E, ... a measure.
std::string JumpScore(const std::vector<JumpMeasure>& measures) {
    static const char* const Steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\"><part-list>"
                      "<score-part id=\"P1\"><part-name>Top</part-name></score-part>"
                      "<score-part id=\"P2\"><part-name>Low</part-name></score-part></part-list>";
    for (int part = 0; part < 2; ++part) {
        xml += "<part id=\"P" + std::to_string(part + 1) + "\">";
        for (std::size_t m = 0; m < measures.size(); ++m) {
            const JumpMeasure& measure = measures[m];
            xml += "<measure number=\"" + std::to_string(m + 1) + "\">";
            if (m == 0)
                xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                       "<clef><sign>G</sign><line>2</line></clef></attributes><direction><direction-type>"
                       "<metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute></metronome>"
                       "</direction-type><sound tempo=\"120\"/></direction>";
            if (!measure.Left.empty()) xml += "<barline location=\"left\">" + measure.Left + "</barline>";
            if (part == 0) xml += measure.Before;
            xml += std::string("<note><pitch><step>") + Steps[m % 7] + "</step><octave>" +
                   std::to_string((part == 0 ? 5 : 4) + static_cast<int>(m / 7)) +
                   "</octave></pitch><duration>4</duration><type>whole</type></note>";
            if (part == 0) xml += measure.After;
            if (!measure.Right.empty()) xml += "<barline location=\"right\">" + measure.Right + "</barline>";
            xml += "</measure>";
        }
        xml += "</part>";
    }
    return xml + "</score-partwise>\n";
}

std::string Direction(const std::string& type, const std::string& sound) {
    return "<direction placement=\"above\"><direction-type>" + type + "</direction-type>" +
           (sound.empty() ? "" : "<sound " + sound + "/>") + "</direction>";
}
std::string Words(const std::string& text, const std::string& sound) {
    return Direction("<words>" + text + "</words>", sound);
}

// The lower voice of a jump tune: the upper one an octave down, without
// its decorations and annotations (the jumps hold for both).
std::string LowerVoice(const std::string& upper) {
    std::string lower;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const char c = upper[i];
        if (c == '!' || c == '+' || c == '"') i = upper.find(c, i + 1);
        else if (c >= 'a' && c <= 'g') lower += static_cast<char>(c - 'a' + 'A');
        else if (c != 'S' && c != 'O') lower += c;
    }
    return lower;
}

// Each kind of jump, written as MuseScore writes it (words and a <sound>),
// reads with the notes MuseScore's own MIDI export of the file plays: the
// order of the measures, the repeats not taken after the jump and the last
// pass's ending, and a jump whose segno is missing not taken. The same
// tune as ABC (decorations, shorthands, annotations) reads with them too.
TEST_F(ScorePeers, JumpsReadAsMuseScorePlaysThem) {
    const std::string startRepeat = "<repeat direction=\"forward\"/>", endRepeat = "<repeat direction=\"backward\"/>";
    const std::string segno = Direction("<segno/>", "segno=\"segno\""), coda = Direction("<coda/>", "coda=\"coda\"");
    const std::string toCoda = Words("To Coda", "tocoda=\"coda\""), fine = Words("Fine", "fine=\"yes\"");
    const struct {
        const char* name;
        std::vector<JumpMeasure> measures;
        const char* abc;  // the upper voice
    } cases[] = {
        {"D.C. after a repeat with endings",
         {{},
          {startRepeat, "", "", ""},
          {"<ending number=\"1\" type=\"start\"/>", "", "", "<ending number=\"1\" type=\"stop\"/>" + endRepeat},
          {"<ending number=\"2\" type=\"start\"/>", "", "", "<ending number=\"2\" type=\"discontinue\"/>"},
          {"", "", Words("D.C.", "dacapo=\"yes\""), ""}},
         "c |: d |1 e :|2 f | g !D.C.! |]"},
        {"D.C. al Fine in a repeat",
         {{}, {startRepeat, "", "", ""}, {"", "", fine, ""}, {"", "", Words("D.C. al Fine", "dacapo=\"yes\""), endRepeat}, {}},
         "c |: d | e !fine! | f !D.C.alfine! :| g |]"},
        {"D.C. al Coda",
         {{}, {"", "", toCoda, ""}, {}, {"", "", Words("D.C. al Coda", "dacapo=\"yes\""), ""}, {"", coda, "", ""}, {}},
         "c | d !dacoda! | e | f \"^D.C. al Coda\" | !coda! g | a |]"},
        {"D.S. with a repeat after the segno",
         {{}, {startRepeat, segno, "", ""}, {"", "", "", endRepeat}, {"", "", Words("D.S.", "dalsegno=\"segno\""), ""}, {}},
         "c |: !segno! d | e :| f !D.S.! | g |]"},
        {"D.S. al Fine",
         {{}, {"", segno, "", ""}, {"", "", fine, ""}, {}, {"", "", Words("D.S. al Fine", "dalsegno=\"segno\""), ""}, {}},
         "c | S d | e \"_Fine\" | f | g !D.S.alfine! | a |]"},
        {"D.S. al Coda with a repeat in the coda",
         {{},
          {"", segno, "", ""},
          {"", "", toCoda, ""},
          {"", "", Words("D.S. al Coda", "dalsegno=\"segno\""), ""},
          {startRepeat, coda, "", ""},
          {"", "", "", endRepeat},
          {}},
         "c | !segno! d | e O | f +D.S.alcoda+ |: O g | a :| b |]"},
        {"two jumps, each once",
         {{}, {"", "", Words("D.C.", "dacapo=\"yes\""), ""}, {}, {"", "", Words("D.C.", "dacapo=\"yes\""), ""}, {}},
         "c | d !D.C.! | e | f !D.C.! | g |]"},
        {"D.S. without a segno", {{}, {}, {"", "", Words("D.S.", "dalsegno=\"segno\""), ""}, {}}, "c | d | e !D.S.! | f |]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string score = JumpScore(c.measures);
        const fs::path xml = dir / "jumps.musicxml", midi = dir / "jumps.mid";
        std::ofstream(xml, std::ios::binary) << score;
        fs::remove(midi);
        MuseScore(xml, midi);
        auto placed = [](const Melody& melody) {
            std::vector<std::pair<std::int64_t, int>> notes;
            for (const PlacedNote& n : AllNotes(melody)) notes.push_back({n.Start, n.Key});
            return notes;
        };
        ConversionReport ours, theirs, abc;
        const auto played = placed(ReadMidiFile(Bytes(midi), theirs));
        const auto read = placed(ReadMusicXml(score, ours));
        EXPECT_GE(read.size(), 2 * c.measures.size());  // every measure at least once
        EXPECT_EQ(read, played);
        const std::string tune = std::string("X:1\nM:4/4\nL:1\nQ:1/4=120\nK:C\nV:1\n") + c.abc + "\nV:2\n" +
                                 LowerVoice(c.abc) + "\n";
        EXPECT_EQ(placed(ReadAbc(tune, abc)), played) << tune;
        EXPECT_EQ(abc.Lines(), ours.Lines()) << tune;
    }
}

// MuseScore plays some things otherwise than they are written: grace notes
// take time from their main notes, arpeggios spread their chords,
// glissandi sound as runs of notes, and swing (which MuseScore 3.2 does not
// write into MusicXML) moves the off beats. The demo scores without any of
// these must read with every note at the time and key MuseScore's MIDI file
// plays it; all must last as long as it plays them (their D.C., D.S. and
// coda played out); the figures of all go to the log.
TEST_F(ScorePeers, MuseScoreDemoScoresReadWithTheNotesItPlays) {
    ASSERT_TRUE(fs::is_directory(Demos)) << "musescore3-common ships its demo scores there";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(Demos)) {
        const fs::path demo = entry.path();
        const fs::path xml = dir / (demo.stem().string() + ".musicxml"), midi = dir / (demo.stem().string() + ".mid");
        MuseScore(demo, xml);
        MuseScore(demo, midi);
        ConversionReport ours, theirs;
        const std::string score = Bytes(xml);
        const std::vector<PlacedNote> read = AllNotes(ReadMusicXml(score, ours, 1000));
        const std::vector<PlacedNote> played = AllNotes(ReadMidiFile(Bytes(midi), theirs, 1000));
        std::multiset<std::pair<std::int64_t, int>> onsets;
        std::map<std::pair<std::int64_t, int>, std::int64_t> lengths;
        for (const PlacedNote& n : played) {
            onsets.insert({n.Start, n.Key});
            lengths[{n.Start, n.Key}] = n.Length;
        }
        std::size_t matched = 0, sameLength = 0;
        for (const PlacedNote& n : read) {
            const auto found = onsets.find({n.Start, n.Key});
            if (found == onsets.end()) continue;
            onsets.erase(found);
            ++matched;
            sameLength += lengths[{n.Start, n.Key}] == n.Length;
        }
        std::cout << demo.filename().string() << ": " << read.size() << " notes read, " << played.size()
                  << " played, " << matched << " at the same time and key, " << sameLength << " also of the same length\n";
        for (const std::string& line : ours.Lines()) std::cout << "  " << line << "\n";
        ASSERT_FALSE(read.empty()) << demo;
        ASSERT_FALSE(played.empty()) << demo;
        // The last notes start within an eighth of each other (swing moves them less).
        EXPECT_LE(std::abs(read.back().Start - played.back().Start), UnitsPerQuarter / 2) << demo;
        const bool playedOtherwise = score.find("<arpeggiate") != std::string::npos ||
                                     score.find("<grace") != std::string::npos ||
                                     score.find("<glissando") != std::string::npos ||
                                     score.find("<slide") != std::string::npos || Lower(score).find("swing") != std::string::npos;
        if (playedOtherwise) continue;
        ++compared;
        EXPECT_EQ(read.size(), played.size()) << demo;
        EXPECT_EQ(matched, read.size()) << demo;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace brimolet
