// MIDI files that abc2midi writes from tunes of ours, converted to songs: the
// song strikes every note that mido reads from the file, at its place in
// quarters within what the converter says it moved, at the tempo in force
// at the first note; what the song cannot hold is said on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTools.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

using ::testing::HasSubstr;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";

struct Struck {
    double quarter;  // start in quarter notes
    int key;
};

// The notes mido reads, in quarters from the file's ticks.
std::vector<Struck> MidoNotes(const std::string& path) {
    const fixture::CommandResult run = fixture::RunCommand(std::string(fixture::SystemPython) + " " +
                                                           fixture::ScriptPath("export_read_midi.py") + " " + path);
    EXPECT_EQ(run.exitCode, 0) << "mido could not read " << path;
    std::vector<Struck> notes;
    double ticksPerBeat = 0;
    fixture::ForEachRecord(run.output, [&](const std::string& kind, std::istringstream& in) {
        int type = 0, tracks = 0, track = 0, channel = 0, key = 0, velocity = 0;
        long tick = 0;
        double seconds = 0;
        std::string message;
        if (kind == "file") in >> type >> ticksPerBeat >> tracks;
        if (kind == "msg" && in >> track >> tick >> seconds >> message >> channel >> key >> velocity &&
            message == "note_on" && velocity > 0 && channel != 9)
            notes.push_back({tick / ticksPerBeat, key});
    });
    return notes;
}

// The notes the song strikes (a tie's continuation is no new note).
std::vector<Struck> SongNotes(const std::string& path, double& quarterMs) {
    const auto song = std::make_unique<Song>(LoadSong(path, DefaultVolume));
    EXPECT_FALSE(song->Error) << song->Error->what();
    SongState window;
    window.Apply(*song, true);
    quarterMs = 1350.0 / std::stoi(window.Speed);
    std::vector<Struck> notes;
    for (const Track& track : song->Tracks)
        for (int i = 0; i + 1 < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[i];
            if (on.NoteIndex >= 0 && on.NoteIndex < 12 && !on.TiedIn)
                notes.push_back({on.StartTime / quarterMs, int((on.Message >> 8) & 0x7F)});
        }
    return notes;
}

// "N notes moved onto ..., by up to X ms": X, or 0.
double MovedMs(const std::string& report) {
    const std::size_t at = report.find("by up to ");
    return at == std::string::npos ? 0.0 : std::stod(report.substr(at + 9));
}

TEST(MidiImportPeer, Abc2midiFilesReadWithTheirNotesAndSayWhatTheyLose) {
    struct Case {
        const char* name;
        const char* tune;
        double fileQuarterMs;  // the tempo of the first note
        std::vector<std::string> said;
    };
    const Case cases[] = {
        // Q: after K: gives two tempos at tick 0, 120 and then 80.
        {"tempo after the key",
         "X:1\nT:Late tempo\nM:4/4\nL:1/8\nK:G\nQ:1/4=80\nGABc d2e2|f2g2 a4|]\n",
         750.0,
         {"tempo 80.0 BPM written as speed 2"}},
        {"a program, triplets and dotted notes",
         "X:1\nT:Program\nM:3/4\nL:1/8\nQ:1/4=90\nK:C\n%%MIDI program 40\nC>D E2 (3FGA|B3c d2|]\n",
         666.667,
         {"the first here is program 40 (--instrument 40)"}},
        {"chords split",
         "X:1\nT:Chords\nM:2/4\nL:1/4\nQ:1/4=135\nK:C\n[CEG] [DF]|[EGc]2|]\n",
         444.444,
         {"moved to voices of their own, the highest first"}},
    };
    const std::string dir = fixture::TempPath("abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string abc = dir + ".abc", mid = dir + ".mid", sng = dir + ".sng", err = dir + ".err";
        std::ofstream(abc) << c.tune;
        ASSERT_EQ(fixture::RunCommand("abc2midi '" + abc + "' -o '" + mid + "' >/dev/null 2>&1").exitCode, 0);
        const std::vector<Struck> heard = MidoNotes(mid);
        ASSERT_FALSE(heard.empty());
        ASSERT_EQ(fixture::RunCommand("'" + Converter + "' '" + mid + "' -o '" + sng + "' 2>'" + err + "'").exitCode,
                  0);
        std::ifstream errors(err);
        const std::string report((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        for (const std::string& line : c.said) EXPECT_THAT(report, HasSubstr(line));
        // One line per kind: no two lines alike but for their numbers.
        std::vector<std::string> kinds;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            std::erase_if(line, [](char ch) { return ch >= '0' && ch <= '9'; });
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), line), 0) << report;
            kinds.push_back(line);
        }

        double quarterMs = 0;
        const std::vector<Struck> song = SongNotes(sng, quarterMs);
        // The tempo of the first note, rounded to a speed (1350 / speed ms).
        EXPECT_NEAR(quarterMs, c.fileQuarterMs, c.fileQuarterMs * 0.15);
        // Every note is struck, at its place within the moves said and half
        // of the reader's unit (1/384 of a whole note; abc2midi strikes a
        // tick late).
        const double tolerance = MovedMs(report) / c.fileQuarterMs + 0.5 / 96 + 1e-6;
        EXPECT_EQ(song.size(), heard.size()) << report;
        for (const Struck& note : heard) {
            const bool found = std::any_of(song.begin(), song.end(), [&](const Struck& s) {
                return s.key == note.key && std::abs(s.quarter - note.quarter) <= tolerance;
            });
            EXPECT_TRUE(found) << "key " << note.key << " at quarter " << note.quarter << "\n" << report;
        }
        for (const std::string& path : {abc, mid, sng, err}) std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace brimolet
