// The MIDI file reader: voices from tracks and channels, the first tempo and
// meter, what it leaves out, and the byte offset of every fault.
#include "formats/MidiFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MidiBytes.h"
#include "formats/SngWriter.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<MelodyNote> Notes(std::initializer_list<std::pair<int, std::int64_t>> notes) {
    std::vector<MelodyNote> out;
    for (auto [key, length] : notes) out.push_back({key, length});
    return out;
}

TEST(MidiFileReader, TracksAndChannelsBecomeVoicesWithRestsBetweenNotes) {
    // Type 1 at 480 ticks a quarter: a conductor track, then a track with a
    // quarter C, an eighth rest and an eighth E on channel 0 and a G of two and a half quarters on
    // channel 2 from the start (running status, note-on of velocity 0 as note-off).
    const std::string file =
        Smf(1, 480,
            {Meta(0, 0x03, "Song title") + Tempo(0, 270000) + Meta(0, 0x58, std::string("\x03\x02\x18\x08", 4)),
             Meta(0, 0x03, "Piano") + Event(0, {0x90, 60, 100}) + Event(0, {0x92, 67, 90}) + Event(480, {0x90, 60, 0}) +
                 Event(240, {64, 80}) + Event(240, {0x80, 64, 0}) + Event(240, {0x82, 67, 0})});
    ConversionReport report;
    const Melody melody = ReadMidiFile(file, report);
    EXPECT_EQ(melody.Name, "Song title");
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 270.0);
    EXPECT_EQ(melody.BeatsPerBar, 3);
    EXPECT_EQ(melody.BeatUnit, 4);
    ASSERT_EQ(melody.Tracks.size(), 2u);
    EXPECT_EQ(melody.Tracks[0].Name, "Piano");
    EXPECT_EQ(melody.Tracks[0].Notes, Notes({{60, 96}, {RestKey, 48}, {64, 48}}));
    EXPECT_EQ(melody.Tracks[1].Notes, Notes({{67, 240}}));
    // A track's one velocity: the average of its notes (100 and 80; 90),
    // above the default volume of 50.
    EXPECT_EQ(melody.Tracks[0].Velocity, 40);
    EXPECT_EQ(melody.Tracks[1].Velocity, 40);
    EXPECT_THAT(report.Lines(), ElementsAre("the velocities of each voice made one, their average"));
}

TEST(MidiFileReader, ChordsSplitHighestFirstAndWhatIsLeftOutIsReported) {
    // Type 0 at 96 ticks: a C major chord, a drum hit, a tempo change, and
    // an eleven-note cluster that needs more than nine voices.
    std::string track = Tempo(0, 500000) + Event(0, {0x90, 60, 64}) + Event(0, {0x90, 67, 64}) +
                        Event(0, {0x90, 64, 64}) + Event(0, {0x99, 36, 64}) + Event(96, {0x80, 60, 0}) +
                        Event(0, {0x80, 64, 0}) + Event(0, {0x80, 67, 0}) + Event(0, {0x89, 36, 0}) + Tempo(0, 400000);
    for (int k = 0; k < 11; ++k) track += Event(0, {0x90, 70 + k, 64});
    track += Event(96, {0x80, 70, 0});
    const std::string file = Smf(0, 96, {track});
    ConversionReport report;
    const Melody melody = ReadMidiFile(file, report);
    ASSERT_EQ(melody.Tracks.size(), 9u);
    // The first voice takes the top of each chord.
    EXPECT_EQ(melody.Tracks[0].Notes, Notes({{67, 96}, {80, 96}}));
    EXPECT_EQ(melody.Tracks[1].Notes, Notes({{64, 96}, {79, 96}}));
    EXPECT_EQ(melody.Tracks[2].Notes, Notes({{60, 96}, {78, 96}}));
    EXPECT_EQ(melody.Tracks[8].Notes, Notes({{RestKey, 96}, {72, 96}}));
    // Notes still sounding at the end of the track end with it.
    EXPECT_THAT(report.Lines(),
                ElementsAre("12 notes of chords or overlapping notes moved to voices of their own, the highest first",
                            "1 tempo change dropped: the song keeps its first tempo",
                            "2 voices over nine left out (2 notes)", "the drum channel left out (1 note)"));
}

// A note struck and released at one tick sounds for no time: it is too
// short for any value and takes no voice, so the notes around it keep
// theirs and no chord is said to be split.
TEST(MidiFileReader, ANoteThatEndsWhereItStartsTakesNoVoice) {
    const std::string track = Event(0, {0x90, 64, 64}) + Event(0, {0x90, 60, 64}) + Event(0, {0x80, 60, 0}) +
                              Event(96, {0x80, 64, 0}) + Event(0, {0x90, 62, 64}) + Event(96, {0x80, 62, 0});
    ConversionReport report;
    const Melody melody = ReadMidiFile(Smf(0, 96, {track}), report);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    EXPECT_EQ(melody.Tracks[0].Notes, Notes({{64, 96}, {62, 96}}));
    EXPECT_THAT(report.Lines(), ElementsAre("1 note too short for the note values of the song left out"));
}

TEST(MidiFileReader, NotesOverSixtyFourOthersAreLeftOut) {
    std::string track;
    for (int k = 0; k < 66; ++k) track += Event(0, {0x90, 20 + k, 64});
    track += Event(96, {0x80, 20, 0});
    ConversionReport report;
    const Melody melody = ReadMidiFile(Smf(0, 96, {track}), report);
    EXPECT_EQ(melody.Tracks.size(), 9u);
    EXPECT_THAT(report.Lines(),
                ElementsAre("63 notes of chords or overlapping notes moved to voices of their own, the highest first",
                            "55 voices over nine left out (55 notes)",
                            "2 notes sounding over 64 others of their track and channel left out"));
}

TEST(MidiFileReader, SmpteTimeAndADivisionOf96KeepTheBeats) {
    // 25 frames of 40 ticks: 1000 ticks a second, read at 120 quarters a minute.
    const std::string smpte = Smf(0, 0xE728, {Event(0, {0x90, 62, 64}) + Event(500, {0x80, 62, 0})});
    ConversionReport report;
    const Melody melody = ReadMidiFile(smpte, report);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    EXPECT_EQ(melody.Tracks[0].Notes, Notes({{62, 96}}));
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 500.0);
}

TEST(MidiFileReader, FaultsNameTheirByteOffset) {
    const std::string header = Chunk("MThd", Be(0, 2) + Be(1, 2) + Be(96, 2));  // 14 bytes
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"not a MIDI file", "RIFF....", "not a Standard MIDI File: no MThd header at byte 0"},
        {"type 2", Chunk("MThd", Be(2, 2) + Be(1, 2) + Be(96, 2)),
         "MIDI file type 2 is not read (only types 0 and 1) at byte 8"},
        {"short header", Chunk("MThd", Be(0, 2)), "the file header is shorter than 6 bytes at byte 4"},
        {"no track", header, "the file has no track chunk at byte 14"},
        {"chunk past the end", header + "MTrk" + Be(100, 4) + "ab",
         "the chunk runs past the end of the file at byte 14"},
        {"data without status", header + Chunk("MTrk", Event(0, {0x40, 0x40})),
         "a data byte without a status byte at byte 23"},
        {"long number", header + Chunk("MTrk", "\x81\x81\x81\x81\x01"),
         "a variable-length number in a delta time is longer than 4 bytes at byte 22"},
        {"data above 127", header + Chunk("MTrk", Event(0, {0x90, 0x3C, 0xC0})), "a data byte above 127 at byte 25"},
        {"event cut short", header + Chunk("MTrk", Event(0, {0x90, 0x3C})), "the data ends inside an event at byte 25"},
        {"meta past its track", header + Chunk("MTrk", std::string("\x00\xFF\x03\x10", 4) + "ab"),
         "the data ends inside a meta event at byte 28"},
        {"real-time status", header + Chunk("MTrk", Event(0, {0xF8})),
         "event status 248 is not allowed in a file at byte 23"},
    };
    for (const Case& c : cases) {
        ConversionReport report;
        try {
            ReadMidiFile(c.bytes, report);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BrimoletError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.Where().Line, 0) << c.name;
        }
    }
}

TEST(MidiFileReader, UnknownChunksAndSystemExclusiveAreSkipped) {
    const std::string file = Chunk("MThd", Be(1, 2) + Be(1, 2) + Be(96, 2)) + Chunk("XFIH", "anything") +
                             Chunk("MTrk", Event(0, {0xF0, 2, 1, 0xF7}) + Event(0, {0x90, 65, 1}) +
                                               Event(48, {0x90, 65, 0}) + Meta(0, 0x2F, ""));
    ConversionReport report;
    const Melody melody = ReadMidiFile(file, report);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    EXPECT_EQ(melody.Tracks[0].Notes, Notes({{65, 48}}));
}

TEST(MidiFileReader, TheTempoIsTheOneInForceWhenTheFirstNoteSounds) {
    const std::string note = Event(0, {0x90, 60, 64}) + Event(96, {0x80, 60, 0});
    struct Case {
        const char* name;
        std::string track;
        double quarterMs;
        std::vector<std::string> report;
    };
    const Case cases[] = {
        // What abc2midi writes when Q: follows K:: 120, then 80 at tick 0.
        {"two tempos at tick 0: the last wins", Tempo(0, 500000) + Tempo(0, 750000) + note, 750.0, {}},
        {"a tempo before the first note",
         Tempo(0, 500000) + Tempo(48, 600000) + Event(48, {0x90, 60, 64}) + Event(96, {0x80, 60, 0}),
         600.0,
         {}},
        {"a change after the first note",
         Tempo(0, 600000) + Event(0, {0x90, 60, 64}) + Tempo(48, 400000) + Event(48, {0x80, 60, 0}),
         600.0,
         {"1 tempo change dropped: the song keeps its first tempo"}},
        {"a tempo of 0", Tempo(0, 0) + note, 500.0, {"1 tempo of 0 ignored"}},
        {"a tempo of 0 after a good one", Tempo(0, 600000) + Tempo(0, 0) + note, 600.0, {"1 tempo of 0 ignored"}},
        {"no tempo", note, 500.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionReport report;
        const Melody melody = ReadMidiFile(Smf(0, 96, {c.track}), report);
        EXPECT_DOUBLE_EQ(melody.QuarterMs, c.quarterMs);
        EXPECT_EQ(report.Lines(), c.report);
    }
    // In a type 1 file the tempo of another track counts at its tick too.
    ConversionReport report;
    const Melody melody = ReadMidiFile(Smf(1, 96, {Tempo(0, 500000) + Tempo(0, 400000), note}), report);
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 400.0);
}

TEST(MidiFileReader, WhatTheSongCannotHoldIsSaidOnceForEachKind) {
    // Programs 40 and 41 on two channels, the drum channel's own, bends (one
    // back to the middle), a header that claims three tracks; the key
    // signature is kept.
    const std::string track = Meta(0, 0x59, std::string("\x02\x00", 2)) + Event(0, {0xC0, 40}) + Event(0, {0xC1, 41}) +
                              Event(0, {0xC9, 5}) + Event(0, {0x90, 60, 64}) + Event(0, {0x91, 48, 64}) +
                              Event(10, {0xE0, 0, 0x50}) + Event(10, {0xE1, 0x10, 0x30}) + Event(10, {0xE0, 0, 0x40}) +
                              Event(66, {0x80, 60, 0}) + Event(0, {0x81, 48, 0});
    std::string file = Smf(1, 96, {track});
    file[11] = 3;  // the header's track count
    ConversionReport report;
    const Melody melody = ReadMidiFile(file, report);
    EXPECT_EQ(melody.Tracks.size(), 2u);
    EXPECT_THAT(report.Lines(),
                ElementsAre("the file header claims 3 tracks, the file holds 1",
                            "program changes left out: the song plays one instrument; the first here is program 40 "
                            "(--instrument 40)",
                            "2 pitch bends left out"));
    EXPECT_EQ(melody.Key, (notation::KeySignature{2, false}));

    // Program 0 everywhere is what a song plays anyway; 65535 claimed tracks.
    // C major is what files without a key write: the notes tell it.
    std::string plain = Smf(0, 96,
                            {Meta(0, 0x59, std::string("\x00\x00", 2)) + Event(0, {0xC0, 0}) +
                             Event(0, {0x90, 60, 64}) + Event(96, {0x80, 60, 0})});
    plain[10] = plain[11] = '\xFF';
    ConversionReport quiet;
    EXPECT_FALSE(ReadMidiFile(plain, quiet).Key);
    EXPECT_THAT(quiet.Lines(), ElementsAre("the file header claims 65535 tracks, the file holds 1"));

    // The first key of several (D minor) and no key that is none.
    for (const auto& [keys, kept, line] :
         {std::tuple{std::string("\xFF\x01", 2) + std::string("\x00\x00", 2), std::optional<notation::KeySignature>{{-1, true}},
                     "key signature changes left out: the song keeps its first"},
          std::tuple{std::string("\x09\x00", 2), std::optional<notation::KeySignature>{},
                     "a key signature of 9 fifths, mode 0 left out: the notes tell the key"}}) {
        std::string track;
        for (std::size_t k = 0; k < keys.size(); k += 2) track += Meta(0, 0x59, keys.substr(k, 2));
        ConversionReport said;
        const Melody read = ReadMidiFile(Smf(0, 96, {track + Event(0, {0x90, 60, 64}) + Event(96, {0x80, 60, 0})}), said);
        EXPECT_EQ(read.Key, kept);
        EXPECT_THAT(said.Lines(), ElementsAre(line));
    }
}

TEST(MidiFileReader, CrowdedNotesOfSeveralTracksAndCutTracksMakeOneLineEach) {
    // Two tracks of 66 notes at once: 2 notes over 64 in each.
    std::string crowd;
    for (int k = 0; k < 66; ++k) crowd += Event(0, {0x90, 20 + k, 64});
    crowd += Event(96, {0x80, 20, 0});
    ConversionReport report;
    ReadMidiFile(Smf(1, 96, {crowd, crowd}), report);
    int crowdedLines = 0;
    for (const std::string& line : report.Lines())
        if (line.find("sounding over 64") != std::string::npos) {
            ++crowdedLines;
            EXPECT_EQ(line, "4 notes sounding over 64 others of their track and channel left out");
        }
    EXPECT_EQ(crowdedLines, 1);

    // Two voices longer than a song's track: both cut, said in one line.
    std::string longTrack = Tempo(0, 270000);  // speed 5
    for (int n = 0; n < 32780; ++n)
        longTrack +=
            Event(0, {0x90, 60, 64}) + Event(0, {0x90, 64, 64}) + Event(24, {0x80, 60, 0}) + Event(0, {0x80, 64, 0});
    ConversionReport cut;
    const Melody melody = ReadMidiFile(Smf(0, 96, {longTrack}), cut);
    ASSERT_EQ(melody.Tracks.size(), 2u);
    EXPECT_EQ(melody.Tracks[0].Notes.size(), 32769u);  // one more than a song's track holds
    WriteSngText(melody, cut);
    EXPECT_THAT(cut.Lines(), ElementsAre("32780 notes of chords or overlapping notes moved to voices of their own, "
                                         "the highest first",
                                         "tracks 1 and 2 cut after 32768 notes and rests"));
}

}  // namespace
}  // namespace brimolet
