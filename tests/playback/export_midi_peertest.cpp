// The exported MIDI file read back by an independent reader (python3-mido).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export_tools.h"
#include "playback/MidiFile.h"
#include "playback/OnePass.h"
#include "timeline_store.h"

namespace brimolet {
namespace {

using fixture::Append;
using fixture::AppendRest;

struct ReadMessage {
    int track;
    long tick;
    double seconds;
    std::string type;
    int channel, data1, data2;
};

struct ReadFile {
    int type = -1, ticksPerBeat = -1, tracks = -1;
    long tempo = -1;
    std::map<int, std::string> names;
    std::vector<ReadMessage> messages;
};

ReadFile ReadWithMido(const std::string& path) {
    const fixture::CommandResult run = fixture::RunCommand(std::string(fixture::SystemPython) + " " +
                                                           fixture::ScriptPath("export_read_midi.py") + " " + path);
    EXPECT_EQ(run.exitCode, 0) << "mido could not read " << path;
    ReadFile file;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "file") {
            in >> file.type >> file.ticksPerBeat >> file.tracks;
        } else if (kind == "tempo") {
            in >> file.tempo;
        } else if (kind == "name") {
            int index;
            in >> index;
            std::getline(in >> std::ws, file.names[index]);
        } else if (kind == "msg") {
            ReadMessage m;
            in >> m.track >> m.tick >> m.seconds >> m.type >> m.channel >> m.data1 >> m.data2;
            file.messages.push_back(m);
        }
    }
    return file;
}

// Speed 5: a quarter note lasts 270 ms; triplets and dotted notes give
// uneven gaps (90 ms, 202.5 ms, 67.5 ms).
std::unique_ptr<TrackStore> TestSong() {
    auto store = fixture::EmptyStore();
    Append(*store, 0, 270.0, {.key = 60, .velocity = 50, .tied = true});
    Append(*store, 0, 135.0, {.key = 60, .tiedIn = true});
    AppendRest(*store, 0, 135.0);
    for (int key : {62, 64, 65}) {
        Append(*store, 0, 90.0, {.key = key, .velocity = 60});
    }
    Append(*store, 0, 202.5, {.key = 67, .velocity = 127});
    Append(*store, 2, 540.0, {.key = 55, .velocity = 40});
    for (int i = 0; i < 4; ++i) {
        Append(*store, 2, 67.5, {.key = 69 + i, .velocity = 45});
    }
    Append(*store, 4, 1000.0, {.key = 72});  // not among the exported tracks
    return store;
}

TEST(MidiExport, MidoReadsBackTheSameNotesAtTheSameTimes) {
    auto store = TestSong();
    const std::vector<TimedMessage> sent = MessagesOfOnePass(*store, [](int t) { return t != 4; });
    const std::string path = fixture::TempPath("song.mid");
    WriteBinaryFile(path, EncodeMidiFile(sent, {.Name = "Tun", .QuarterNoteMs = QuarterNoteMsOfSpeed(5), .Program = 19}));

    const ReadFile file = ReadWithMido(path);
    std::remove(path.c_str());
    EXPECT_EQ(file.type, 1);
    EXPECT_EQ(file.ticksPerBeat, 480);
    EXPECT_EQ(file.tracks, 3);  // conductor, channel 0, channel 2
    EXPECT_EQ(file.tempo, 270000);
    EXPECT_EQ(file.names.at(0), "Tun");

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
        messages.erase(messages.begin());
    }
    const double tickSeconds = 0.270 / 480;
    std::map<int, std::size_t> next;
    for (const TimedMessage& s : sent) {
        const int channel = s.Message & 0x0F;
        const bool on = (s.Message & 0xF0) == 0x90;
        ASSERT_LT(next[channel], byChannel[channel].size());
        const ReadMessage& r = byChannel[channel][next[channel]++];
        SCOPED_TRACE(::testing::Message() << "channel " << channel << " at " << s.TimeMs << " ms");
        EXPECT_EQ(r.type, on ? "note_on" : "note_off");
        EXPECT_EQ(r.data1, static_cast<int>((s.Message >> 8) & 0xFF));
        EXPECT_EQ(r.data2, static_cast<int>((s.Message >> 16) & 0xFF));
        EXPECT_LE(std::abs(r.seconds - s.TimeMs / 1000.0), tickSeconds);
    }
    for (auto& [channel, messages] : byChannel) {
        EXPECT_EQ(next[channel], messages.size()) << "extra messages on channel " << channel;
    }
    // The tie sounds through: one note-on of C, its note-off at 405 ms.
    const auto& c0 = byChannel[0];
    ASSERT_GE(c0.size(), 2u);
    EXPECT_EQ(c0[0].type, "note_on");
    EXPECT_EQ(c0[1].type, "note_off");
    EXPECT_NEAR(c0[1].seconds, 0.405, tickSeconds);
}

}  // namespace
}  // namespace brimolet
