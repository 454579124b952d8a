// The exported MIDI file read back by an independent reader (python3-mido).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTools.h"
#include "playback/offline/ExportSong.h"
#include "formats/MidiFileWriter.h"
#include "playback/timeline/OnePass.h"
#include "song/SongLoader.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

// Writes a small song text to disk, loads it, encodes two of its tracks as a MIDI file and
// compares what a separate Python reader reports with a hand-written table of notes. The reader
// runs as a child process whose printed records fill a plain struct, so the check shares no
// decoding code with the writer. Both temporary files are removed as soon as they have been read,
// ahead of the fatal assertions, so a failed one leaves neither behind.
struct ReadMessage {
    int track;
    long tick;
    double seconds;
    std::string type;
    int channel, data1, data2;
};

// The -1 defaults match no expected value, so a record the script never printed shows up as a
// failed comparison.
struct ReadFile {
    int type = -1, ticksPerBeat = -1, tracks = -1;
    long tempo = -1;
    std::map<int, std::string> names;
    std::vector<ReadMessage> messages;
};

ReadFile ReadWithMido(const std::string& path) {
    const fixture::CommandResult run = fixture::RunCommand(std::string(fixture::SystemPython) + " " +
                                                           fixture::ScriptPath("export_read_midi.py") + " " + path);
    // EXPECT rather than ASSERT, because googletest's fatal macros return without a value and this
    // function returns one; parsing goes on with whatever was printed.
    EXPECT_EQ(run.exitCode, 0) << "mido could not read " << path;
    ReadFile file;
    fixture::ForEachRecord(run.output, [&](const std::string& kind, std::istringstream& in) {
        if (kind == "file") {
            in >> file.type >> file.ticksPerBeat >> file.tracks;
        } else if (kind == "tempo") {
            in >> file.tempo;
        } else if (kind == "name") {
            int index;
            in >> index;
            // Skips the blank after the index, then takes the rest of the line, so a name may
            // contain spaces.
            std::getline(in >> std::ws, file.names[index]);
        } else if (kind == "msg") {
            ReadMessage m;
            in >> m.track >> m.tick >> m.seconds >> m.type >> m.channel >> m.data1 >> m.data2;
            file.messages.push_back(m);
        }
    });
    return file;
}

// Speed 5: a quarter note lasts 270 ms; triplets and dotted notes give
// uneven gaps (90 ms, 202.5 ms, 67.5 ms). Track 1 ties C into C.
constexpr const char* TestSong =
    "{\r\nName:  Tune \r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n"
    "@1 V:0\r\n"
    "  C  4 =  C  8    R  8    D 12    E 12    F 12    G  8. \r\n"
    "@3 V:-10\r\n"
    "  G  2    A 16    A#16    B 16  > C 16  \r\n"
    "@5 V:0\r\n"
    "  C  1  \r\n";

std::string WriteSong(const std::string& name, const std::string& text) {
    const std::string path = fixture::TempPath(name);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller loads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(MidiExport, MidoReadsBackTheSameNotesAtTheSameTimes) {
    const std::string songPath = WriteSong("song.sng", TestSong);
    // The filter counts tracks from 0: @1 and @3 are 0 and 2, and @5 is left out by it.
    const ExportSong song = SongMessages(LoadSong(songPath, 50), [](int t) { return t == 0 || t == 2; });
    std::remove(songPath.c_str());
    EXPECT_EQ(song.Name, "Tune");
    EXPECT_EQ(song.QuarterNoteMs, 270.0);
    const std::string path = fixture::TempPath("song.mid");
    WriteBinaryFile(
        path, EncodeMidiFile(song.Messages, {.Name = song.Name, .QuarterNoteMs = song.QuarterNoteMs, .Program = 19}));

    const ReadFile file = ReadWithMido(path);
    std::remove(path.c_str());
    EXPECT_EQ(file.type, 1);
    EXPECT_EQ(file.ticksPerBeat, 480);
    EXPECT_EQ(file.tracks, 3);  // conductor, channel 0, channel 2
    // Microseconds per quarter note: 270 ms is 270000.
    EXPECT_EQ(file.tempo, 270000);
    EXPECT_EQ(file.names.at(0), "Tune");

    // Program changes first on each channel, then the notes in order.
    std::map<int, std::vector<ReadMessage>> byChannel;
    for (const ReadMessage& m : file.messages) {
        byChannel[m.channel].push_back(m);
    }
    ASSERT_EQ(byChannel.size(), 2u);
    for (auto& [channel, messages] : byChannel) {
        SCOPED_TRACE(channel);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].type, "program_change");
        EXPECT_EQ(messages[0].data1, 19);
        EXPECT_EQ(messages[0].tick, 0);
        // Drops the program change from the map itself, so index 0 is now the first note message,
        // as in the table below.
        messages.erase(messages.begin());
    }
    // What the song text says, note by note (the rest and track 5 left
    // out), each within one tick of its exact time.
    const double tickSeconds = 0.270 / 480;
    struct Note {
        int channel;
        const char* type;
        int key, velocity;
        double seconds;
    };
    // On channel 0 the tied C lasts 270 + 135 = 405 ms, and the eighth rest moves D to 540 ms.
    // V:-10 lowers the base velocity 50 to 40 on channel 2. Where one note ends as the next
    // begins, the note-off must come first.
    const Note expected[] = {
        {0, "note_on", 60, 50, 0.0},    {0, "note_off", 60, 0, 0.405},  // the tie sounds through
        {0, "note_on", 62, 50, 0.540},  {0, "note_off", 62, 0, 0.630},  {0, "note_on", 64, 50, 0.630},
        {0, "note_off", 64, 0, 0.720},  {0, "note_on", 65, 50, 0.720},  {0, "note_off", 65, 0, 0.810},
        {0, "note_on", 67, 50, 0.810},  {0, "note_off", 67, 0, 1.0125}, {2, "note_on", 67, 40, 0.0},
        {2, "note_off", 67, 0, 0.540},  {2, "note_on", 69, 40, 0.540},  {2, "note_off", 69, 0, 0.6075},
        {2, "note_on", 70, 40, 0.6075}, {2, "note_off", 70, 0, 0.675},  {2, "note_on", 71, 40, 0.675},
        {2, "note_off", 71, 0, 0.7425}, {2, "note_on", 72, 40, 0.7425}, {2, "note_off", 72, 0, 0.810},
    };
    // One cursor per channel, starting at 0: the table mixes the channels, and only the order
    // within each is checked.
    std::map<int, std::size_t> at;
    for (const Note& n : expected) {
        SCOPED_TRACE(::testing::Message() << "channel " << n.channel << " key " << n.key << " at " << n.seconds);
        // Stops before reading past the end when a channel has too few messages.
        ASSERT_LT(at[n.channel], byChannel[n.channel].size());
        const ReadMessage& r = byChannel[n.channel][at[n.channel]++];
        EXPECT_EQ(r.type, n.type);
        EXPECT_EQ(r.data1, n.key);
        EXPECT_EQ(r.data2, n.velocity);
        EXPECT_NEAR(r.seconds, n.seconds, tickSeconds);
    }
    // Each cursor must have reached the end, so extra messages in the file fail too.
    EXPECT_EQ(at[0], byChannel[0].size());
    EXPECT_EQ(at[2], byChannel[2].size());
}

}  // namespace
}  // namespace brimolet
