// Melodies written as song text: tokens, ties at bar lines, the grid, the
// range of keys, and what the SNG reader then makes of the text.
#include "formats/SngWriter.h"
#include "formats/SongOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

using ::testing::ElementsAre;

// Melodies built by hand go through the writer, and the exact text and report lines are compared;
// one text also goes back through the reader to check times, ties and volume. Lengths are in units
// of 96 to a quarter, so a whole note is 384 and a triplet eighth 32. Expected strings hold every
// space and line break, so a change of layout fails here even when the music stays the same.
TEST(NoteValues, SplitsIntoTheFewestValuesLargestFirst) {
    const NoteValues values({384, 288, 192, 144, 96, 72, 48, 32, 24});
    struct Case {
        std::int64_t length;
        std::vector<std::int64_t> pieces;
    } cases[] = {
        {24, {24}}, {56, {32, 24}}, {432, {384, 48}}, {64, {32, 32}}, {40, {}}, {8, {}}, {0, {}}, {336, {288, 48}},
    };
    for (const Case& c : cases) EXPECT_EQ(values.Split(c.length), c.pieces) << c.length;
    // Far beyond the table: whole notes first, the remainder as above.
    const std::vector<std::int64_t> long_ = values.Split(384 * 100000 + 56);
    // 100000 whole notes, then 32 and 24 for the remaining 56.
    ASSERT_EQ(long_.size(), 100002u);
    EXPECT_EQ(std::accumulate(long_.begin(), long_.end(), std::int64_t{0}), 384 * 100000 + 56);
    EXPECT_EQ(long_[long_.size() - 2], 32);
}

// Ends kept where tied values reach them, the others moved least: a third
// of a whole note stays; a 32nd grows into a sixteenth, its neighbours
// giving way; a rest that no value holds goes; a run of 32nds spreads;
// of notes too close for any value, as few as can be are left out.
TEST(NoteValues, SnapsOnlyTheEndsThatNoSumOfValuesReaches) {
    const NoteValues values({384, 288, 192, 144, 96, 72, 48, 32, 24});
    struct Case {
        std::vector<MelodyNote> in, out;
        std::vector<std::string> lines;
    } cases[] = {
        {{{60, 128}, {62, 128}, {64, 64}, {65, 64}}, {{60, 128}, {62, 128}, {64, 64}, {65, 64}}, {}},
        {{{60, 96}, {62, 12}, {64, 36}, {65, 96}},
         {{60, 88}, {62, 24}, {64, 32}, {65, 96}},
         {"3 notes moved onto the note values of the song, by up to 41.7 ms"}},
        {{{60, 96}, {RestKey, 8}, {62, 88}}, {{60, 96}, {62, 96}},
         {"1 note moved onto the note values of the song, by up to 41.7 ms"}},
        {{{60, 96}, {62, 12}, {64, 12}, {65, 12}, {67, 12}, {69, 96}},
         {{60, 72}, {62, 24}, {64, 24}, {65, 24}, {67, 24}, {69, 72}},
         {"6 notes moved onto the note values of the song, by up to 125.0 ms"}},
        // Two 64ths: one grows into a sixteenth, the other has no room.
        {{{60, 6}, {62, 6}, {64, 84}}, {{62, 24}, {64, 72}},
         {"2 notes moved onto the note values of the song, by up to 62.5 ms",
          "1 note too short for the note values of the song left out"}},
    };
    for (const Case& c : cases) {
        MelodyTrack track{"", 0, c.in};
        ConversionReport report;
        SnapToNoteValues(track, values, 500.0, report);
        EXPECT_EQ(track.Notes, c.out) << c.in.size();
        EXPECT_EQ(report.Lines(), c.lines) << c.in.size();
        for (const MelodyNote& note : track.Notes) EXPECT_FALSE(values.Split(note.Length).empty());
    }
}

// At 3/4 a bar is 288 units. The lead fills the first bar exactly, then has three triplet eighths
// and a G of 384 that must cross a bar line; the bass note is both too low and longer than a bar.
Melody TwoTrackMelody() {
    Melody melody;
    melody.Name = "Tune";
    melody.QuarterMs = 270.0;
    melody.BeatsPerBar = 3;
    melody.BeatUnit = 4;
    melody.Tracks = {
        {"Lead", 0, {{60, 96}, {RestKey, 48}, {76, 144}, {86, 32}, {36, 32}, {95, 32}, {67, 384}}},
        {"Bass: low", -5, {{20, 384}}},
    };
    return melody;
}

TEST(SngWriter, WritesTokensWithOctaveMarksAndTiesAcrossBarLines) {
    ConversionReport report;
    const std::string text = WriteSngText(TwoTrackMelody(), report);
    // The G starts 96 units into the second bar, so it is cut into 192 and 192 with '=' as the
    // tie. The bass key 20 goes up two octaves to 44, since one octave gives 32, still below 36.
    // The colon in its name becomes a space.
    EXPECT_EQ(text,
              "{\nName: Tune\nRhythm: 3/4\nSpeed: 5\nShift: 0\n}\n"
              "@1 V:0 N:Lead\n"
              "  C  4    R  8  > E  4. \n"
              ">>D 12  <<C 12  >>B 12    G  2 =\n"
              "  G  2  \n"
              "@2 V:-5 N:Bass  low\n"
              "<<G# 2.=\n"
              "<<G# 4  \n");
    EXPECT_THAT(report.Lines(), ElementsAre("1 note outside keys 36 to 95 moved by octaves"));

    // The reader makes of it what the melody says, the tie sounding through.
    const auto store = std::make_unique<Song>(ReadSong(text, 50));
    SongState window;
    window.Apply(*store, true);
    const Track& lead = store->Tracks[0];
    std::vector<double> starts;
    // Each note or rest takes two events, so every second event is a start; the rest at 270 ms and
    // the tied half of the G at 1620 ms count too.
    for (int i = 0; i < lead.EventCount(); i += 2) starts.push_back(lead.Events[i].StartTime);
    EXPECT_EQ(starts, (std::vector<double>{0, 270, 405, 810, 900, 990, 1080, 1620}));
    EXPECT_EQ(lead.TrackTime, 2160);
    EXPECT_TRUE(lead.Events[12].Tied);
    EXPECT_TRUE(lead.Events[14].TiedIn);
    EXPECT_EQ(window.TrackNames[1], "Bass  low");
    // The track's V of -5 is added to the default volume of 50 given to ReadSong.
    EXPECT_EQ((store->Tracks[1].Events[0].Message >> 16) & 0x7F, 45u);
}

// A key the file names goes into the header, and the song read back keeps it.
TEST(SngWriter, KeepsTheKeyTheFileNames) {
    const struct {
        std::optional<notation::KeySignature> key;
        const char* line;
    } cases[] = {{notation::KeySignature{-1, false}, "Key: F\n"},
                 {notation::KeySignature{3, true}, "Key: F#m\n"},
                 {notation::KeySignature{-6, true}, "Key: Ebm\n"},
                 {std::nullopt, nullptr}};
    for (const auto& c : cases) {
        Melody melody = TwoTrackMelody();
        melody.Key = c.key;
        ConversionReport report;
        const std::string text = WriteSngText(melody, report);
        if (c.line) EXPECT_NE(text.find(std::string("Shift: 0\n") + c.line + "}\n"), std::string::npos) << text;
        else EXPECT_EQ(text.find("Key:"), std::string::npos) << text;
        const Song song = ReadSong(text, 50);
        EXPECT_FALSE(song.Error);
        EXPECT_EQ(song.Key, c.key) << text;
        // The song's own text, written again from it, keeps the key too.
        const std::string again = WriteSongAs(MelodyFormat::Sng, song, TracksWithRecords(song), 50).Text;
        EXPECT_EQ(ReadSong(again, 50).Key, c.key) << again;
    }
}

TEST(SngWriter, MovesBoundariesOntoSixteenthsOrTripletsPerQuarter) {
    Melody melody;
    melody.QuarterMs = 500.0;
    // A quarter 4 units long and one 4 short; then three near-triplets, then
    // a note too short for any value.
    melody.Tracks = {{"", 0, {{60, 100}, {62, 92}, {64, 33}, {65, 31}, {67, 32}, {69, 4}, {RestKey, 92}, {71, 96}}}};
    // Played: positions rounded, or exact but on every unit.
    for (const bool exact : {false, true}) {
        melody.ExactUnits = exact;
        ConversionReport report;
        const std::string text = WriteSngText(melody, report);
        EXPECT_EQ(text,
                  "{\nName: \nRhythm: 4/4\nSpeed: 3\nShift: 0\n}\n"
                  "@1 V:0\n"
                  "  C  4    D  4    E 12    F 12    G 12    R  4  \n"
                  "  B  4  \n");
        EXPECT_THAT(report.Lines(),
                    ElementsAre("4 notes moved onto the note values of the song format, by up to 20.8 ms",
                                "1 note too short for the note values of the song format left out",
                                "tempo 120.0 BPM written as speed 3 (133.3 BPM)"));
    }
}

TEST(SngWriter, KeepsNineTracksWithNotesAndTheirPlacesWhenAsked) {
    Melody melody;
    melody.QuarterMs = 270.0;
    melody.Tracks.resize(12, MelodyTrack{"", 0, {{60, 96}, {62, 96}}});
    melody.Tracks[1].Notes = {{RestKey, 96}};  // no notes: not written
    ConversionReport report;
    // Without the last argument the silent track is passed over and the rest close up: eleven
    // tracks have notes, so two are left out.
    const std::string text = WriteSngText(melody, report);
    EXPECT_EQ(text.find("@1 V:0\n"), text.find("@1"));
    EXPECT_NE(text.find("@9 V:0\n"), std::string::npos);
    EXPECT_THAT(report.Lines(), ElementsAre("2 voices over nine left out (4 notes)"));

    ConversionReport kept;
    // With true each track keeps its number, so @2 is a gap and the three tracks from the tenth on
    // are left out.
    const std::string numbered = WriteSngText(melody, kept, true);
    EXPECT_EQ(numbered.find("@2"), std::string::npos);
    EXPECT_NE(numbered.find("@3 V:0\n"), std::string::npos);
    EXPECT_THAT(kept.Lines(), ElementsAre("3 voices over nine left out (6 notes)"));
}

}  // namespace
}  // namespace brimolet
