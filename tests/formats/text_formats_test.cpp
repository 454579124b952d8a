// RTTTL and iMelody: what the readers take, where they say a fault lies, and
// what the writers make of a melody.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/IMelody.h"
#include "formats/Rtttl.h"
#include "formats/SongFormats.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

using ::testing::ElementsAre;

// A faulty text and the error it must raise. Lines and columns count from 1, and a column may lie
// one past the last character when something is missing at the end.
struct BadText {
    const char* text;
    int line, column;
    const char* message;
};

// Runs a table of faulty texts through either reader; both take a text and a report, which is all
// the template asks of them. The expectations don't end the loop, so one wrong case still lets the
// rest be checked. An exception of another type is not caught here and ends the table.
template <typename Read>
void ExpectFaults(Read read, std::initializer_list<BadText> cases) {
    for (const BadText& c : cases) {
        ConversionReport report;
        try {
            read(c.text, report);
            // Reached only if the reader accepted the text; without it such a case would pass
            // unnoticed, since the checks stand in the handler.
            ADD_FAILURE() << c.text << ": no error";
        } catch (const BrimoletError& e) {
            // The whole message has to match, so the position belongs in Where() and not in the
            // text. The std::string makes this a comparison of characters, not of pointers.
            EXPECT_EQ(e.what(), std::string(c.message)) << c.text;
            EXPECT_EQ(e.Where().Line, c.line) << c.text;
            EXPECT_EQ(e.Where().Column, c.column) << c.text;
        }
    }
}

// Lengths count 96 units to a quarter, and a key is 12 * (octave + 1) plus the step, so c5 is 72.
// With d=8, "d#." is 48 * 3/2 = 72 units. The dot may stand before the octave ("h.4") or after it
// ("8b5."), h is another name for b, capitals count as small letters, and the empty entry in ",,"
// gives no note. None of this is worth a report line.
TEST(Rtttl, ReadsDefaultsDurationsDotsOctavesSharpsAndPauses) {
    ConversionReport report;
    const Melody melody = ReadRtttl(" Tune :d=8, o=5,b=125:\n4c, d#., 16e6, 2p, h.4,32g#7 ,f , A,,8b5.", report);
    EXPECT_EQ(melody.Name, "Tune");
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 480.0);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    // The list stands in parentheses because the preprocessor would otherwise split the macro's
    // arguments at the commas between the braces.
    EXPECT_EQ(melody.Tracks[0].Notes,
              (std::vector<MelodyNote>{
                  {72, 96}, {75, 72}, {88, 24}, {RestKey, 192}, {71, 72}, {104, 12}, {77, 48}, {81, 48}, {83, 72}}));
    EXPECT_THAT(report.Lines(), ElementsAre());
    // Without defaults: d=4, o=6, b=63; a byte order mark is no part of the name.
    const Melody plain = ReadRtttl("\xEF\xBB\xBFx::c", report);
    EXPECT_EQ(plain.Name, "x");
    EXPECT_EQ(plain.Tracks[0].Notes, (std::vector<MelodyNote>{{84, 96}}));
    EXPECT_DOUBLE_EQ(plain.QuarterMs, 60000.0 / 63);
}

TEST(Rtttl, FaultsSayWhere) {
    // A fault in a value points at the value: in "n:d=3:c" column 5 is the 3. A missing piece
    // points to where it was expected: the 15 characters of "no colon at all" give column 16. The
    // "64c" case shows that line breaks start a new line and that skipped blanks still count as
    // columns.
    ExpectFaults(ReadRtttl, {
                                {"no colon at all", 1, 16, "no ':' after the ringtone's name"},
                                {"n:d=4", 1, 6, "no ':' after the defaults"},
                                {"n:d=3:c", 1, 5, "duration 3 is not 1, 2, 4, 8, 16 or 32"},
                                {"n:o=9:c", 1, 5, "octave 9 is above 8"},
                                {"n:b=0:c", 1, 5, "tempo b=0 is outside 1 to 900"},
                                {"n:d:c", 1, 3, "a default is a letter, '=' and a number, like d=4"},
                                {"n:d=4:\nc,\n  64c", 3, 3, "duration 64 is not 1, 2, 4, 8, 16 or 32"},
                                {"n::c,x", 1, 6, "'x' is not a note (a to g, h or p)"},
                                {"n::c d", 1, 6, "'d' after a note; notes are separated by ','"},
                                {"n::p#", 1, 5, "a pause cannot be sharp"},
                                {"n::4", 1, 5, "a note needs a name after its duration"},
                                {"n::c9", 1, 5, "octave 9 is above 8"},
                            });
}

// The writer must fit a melody into a format with fewer octaves, lengths and tempos, and has to
// report each change. The name's ':' and ',' become spaces, since both are separators in the
// format.
TEST(Rtttl, WritesTheMostCommonDurationAndOctaveAsDefaults) {
    Melody melody;
    melody.Name = "Ode: to, joy";
    melody.QuarterMs = 270.0;
    // One note below RTTTL's octaves moves the track up; the one then above
    // them moves on its own.
    melody.Tracks = {{"", 0, {{64, 96}, {64, 96}, {65, 144}, {RestKey, 48}, {79, 192}, {48, 480}, {110, 96}}}};
    ConversionReport report;
    // Up an octave, 64 becomes 76, the e of octave 5, which needs no number as o=5 is the default.
    // 480 units are 384 + 96, hence "1c4,c4". Key 110 is a d, and would be 122 after the move, so
    // it drops to 98, "d7". The quarter is the most frequent length, so only the others carry a
    // number.
    EXPECT_EQ(WriteRtttl(melody, 0, report), "Ode  to  joy:d=4,o=5,b=225:e,e,f.,8p,2g6,1c4,c4,d7\n");
    EXPECT_THAT(report.Lines(), ElementsAre("1 note outside keys 60 to 107 moved by octaves",
                                            "1 note longer than one note value of RTTTL split into notes struck again",
                                            "the track moved up 1 octave to fit RTTTL's octaves 4 to 7",
                                            "tempo 222.2 BPM written as b=225, the nearest of RTTTL's tempos"));

    // Triplets have no RTTTL value: moved to 32nds; a far-off track moves whole.
    melody.Tracks = {{"", 0, {{36, 32}, {38, 32}, {40, 32}}}};
    ConversionReport moved;
    // The times 0, 32, 64 and 96 move to the nearest multiples of 12, the units of a 32nd: 0, 36,
    // 60 and 96. The lengths become 36, 24 and 36, and the end stays where it was, so rounding
    // doesn't add up along the track. The largest move is 4 units of 270 / 96 ms, about 11.2 ms.
    EXPECT_EQ(WriteRtttl(melody, 0, moved), "Ode  to  joy:d=16,o=4,b=225:c.,d,e.\n");
    EXPECT_THAT(moved.Lines(), ElementsAre("3 notes moved onto the note values of RTTTL, by up to 11.2 ms",
                                           "the track moved up 2 octaves to fit RTTTL's octaves 4 to 7",
                                           "tempo 222.2 BPM written as b=225, the nearest of RTTTL's tempos"));
}

TEST(Rtttl, WritesTheNearestOfTheTemposPlayersKnow) {
    struct Case {
        double bpm;
        int beat;
        bool reported;
    };
    // Truncating (124.9 to 112, 270 to 250) or rounding to a whole number
    // (222.2 to 222) gives a b= other than these.
    const Case cases[] = {{63.0, 63, false},    {124.9, 125, true}, {118.4, 112, true}, {118.6, 125, true},
                          {270.0, 285, true},   {222.2, 225, true}, {12.0, 25, true},   {2000.0, 900, true},
                          {899.96, 900, false}, {88.9, 90, true}};
    for (const Case& c : cases) {
        Melody melody;
        melody.Name = "t";
        melody.QuarterMs = 60000.0 / c.bpm;
        melody.Tracks = {{"", 0, {{72, 96}}}};
        ConversionReport report;
        const std::string text = WriteRtttl(melody, 0, report);
        // The search starts at index 2 to pass the colon after the name "t" and stop at the one
        // after the defaults. Key 72 lasting 96 units gives d=4 and o=5, so only b= varies.
        EXPECT_EQ(text.substr(0, text.find(':', 2)), "t:d=4,o=5,b=" + std::to_string(c.beat)) << c.bpm;
        EXPECT_EQ(!report.Lines().empty(), c.reported) << c.bpm;
    }
}

constexpr char Chime[] =
    "BEGIN:IMELODY\r\n"
    "VERSION:1.2\r\n"
    "FORMAT:CLASS1.0\r\n"
    "NAME:Chime\r\n"
    "COMPOSER:Nobody\r\n"
    "BEAT:200\r\n"
    "STYLE:S1\r\n"
    "MELODY:*5c2e3.&g4:#a5;\r\n"
    " r1(c3@2V+)ledon*2b0V7\r\n"
    "END:IMELODY\r\n";

// Here a key is 12 * (octave + 2) plus the step, an octave above the RTTTL reader's numbering: *5c
// is 84. Digits 0 to 5 halve the length from 384 units down to 12, then '.' makes it 3/2, ':' 7/4
// and ';' 2/3: "g4:" is 24 * 7/4 = 42 and "a5;" is 12 * 2/3 = 8. The *5 holds across the folded
// line and into the repeat, until *2.
TEST(IMelody, ReadsOctavesThatHoldModifiersFoldedLinesAndRepeats) {
    ConversionReport report;
    const Melody melody = ReadIMelody(Chime, report);
    EXPECT_EQ(melody.Name, "Chime");
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 300.0);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    EXPECT_EQ(melody.Tracks[0].Notes,
              (std::vector<MelodyNote>{
                  {84, 96}, {88, 72}, {90, 42}, {94, 8}, {RestKey, 192}, {84, 48}, {84, 48}, {59, 384}}));
    // The two volume commands and the light command share one line, so a melody full of them
    // doesn't flood the report.
    EXPECT_THAT(report.Lines(), ElementsAre("lights, vibration and volume changes left out"));
    // Without BEAT or an octave prefix: 120 a minute, octave 4 (a is 880 Hz).
    const Melody plain = ReadIMelody(
        "\xEF\xBB\xBF"
        "BEGIN:IMELODY\nVERSION:1.2\nFORMAT:CLASS1.0\nMELODY:a2\nEND:IMELODY\n",
        report);
    EXPECT_EQ(plain.Tracks[0].Notes, (std::vector<MelodyNote>{{81, 96}}));
    EXPECT_DOUBLE_EQ(plain.QuarterMs, 500.0);
}

TEST(IMelody, OctavesAtTheEdgesKeepTheirNamesAndVolumeAndStyleAreKeptOrSaid) {
    struct Case {
        const char* name;
        const char* headers;
        const char* notes;
        std::vector<MelodyNote> read;
        int velocity;
        std::vector<std::string> report;
    };
    // Octave 8 starts at key 120, so g is 127 and still fits, while g sharp would be 128 and drops
    // to 116; only the notes that don't fit move. A flat on the lowest c gives 23, below the
    // octave's own start. VOLUME levels 0, 7 and 15 become the velocities -50, 0 and 57.
    const Case cases[] = {
        {"octave 8 above MIDI's keys",
         "",
         "*8g3*8#g3*8a3*8b3",
         {{127, 48}, {116, 48}, {117, 48}, {119, 48}},
         0,
         {"3 notes of octave 8 above MIDI's keys moved down an octave"}},
        {"octave 0", "", "*0&c3*0c3", {{23, 48}, {24, 48}}, 0, {}},
        {"loudest", "VOLUME:V15\n", "c3", {{72, 48}}, 57, {}},
        {"silent", "VOLUME:V0\n", "c3", {{72, 48}}, -50, {}},
        {"the middle volume is the song's", "VOLUME:V7\nSTYLE:S1\n", "c3", {{72, 48}}, 0, {}},
        {"staccato",
         "STYLE:S2\n",
         "c3",
         {{72, 48}},
         0,
         {"STYLE:S2 (staccato) played as S1, every note its whole length"}},
        {"natural",
         "STYLE:S0\n",
         "c3",
         {{72, 48}},
         0,
         {"STYLE:S0 (short breaks between notes) played as S1, notes joined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("BEGIN:IMELODY\nVERSION:1.2\nFORMAT:CLASS1.0\n") + c.headers +
                                 "MELODY:" + c.notes + "\nEND:IMELODY\n";
        ConversionReport report;
        const Melody melody = ReadIMelody(text, report);
        EXPECT_EQ(melody.Tracks[0].Notes, c.read);
        EXPECT_EQ(melody.Tracks[0].Velocity, c.velocity);
        EXPECT_EQ(report.Lines(), c.report);
        // As a song, every note keeps its name: the song's octaves hold it.
        const ConvertedSong song = ConvertSongBytes(text, SongFormat::IMelody);
        const Song loaded = ReadSong(song.Text, 50);
        std::vector<int> names;
        // Events come in pairs, one pair to a note, so every second one gives the key, held in
        // bits 8 to 14 of the message. Only the remainder by 12 is compared, because the
        // conversion to a song may change the octave but not the name.
        for (int i = 0; i < loaded.Tracks[0].EventCount(); i += 2)
            names.push_back(static_cast<int>(loaded.Tracks[0].Events[i].Message >> 8 & 0x7F) % 12);
        std::vector<int> expected;
        for (const MelodyNote& n : c.read) expected.push_back(n.Key % 12);
        EXPECT_EQ(names, expected) << song.Text;
    }
}

TEST(IMelody, FaultsSayWhere) {
    ExpectFaults(
        ReadIMelody,
        {
            {"MELODY:c2\n", 1, 1, "an iMelody file starts with BEGIN:IMELODY"},
            {"BEGIN:IMELODY\nMELODY:c2\n", 3, 1, "no END:IMELODY"},
            {"BEGIN:IMELODY\nEND:IMELODY\n", 3, 1, "no MELODY"},
            {"BEGIN:IMELODY\nVERSION:2.0\nEND:IMELODY\n", 2, 9, "iMelody version '2.0' is not read (1.0 to 1.2 are)"},
            {"BEGIN:IMELODY\nBEAT:fast\nEND:IMELODY\n", 2, 6, "BEAT needs a whole number, not 'fast'"},
            {"BEGIN:IMELODY\nBEAT:901\nEND:IMELODY\n", 2, 6, "BEAT 901 is outside 25 to 900"},
            {"BEGIN:IMELODY\nSTYLE:S3\nEND:IMELODY\n", 2, 7, "STYLE is S0, S1 or S2"},
            {"BEGIN:IMELODY\nMELODY:c2d9\nEND:IMELODY\n", 2, 11, "a duration 0 to 5 after the note"},
            {"BEGIN:IMELODY\nMELODY:c2\n x2\nEND:IMELODY\n", 3, 2, "'x' is not a note, a rest or a command"},
            {"BEGIN:IMELODY\nMELODY:*9c2\nEND:IMELODY\n", 2, 8, "an octave prefix is *0 to *8"},
            {"BEGIN:IMELODY\nMELODY:(c2(d2@1)@1)\nEND:IMELODY\n", 2, 11, "a repeat inside a repeat"},
            {"BEGIN:IMELODY\nMELODY:(c2d2\nEND:IMELODY\n", 2, 8, "a repeat without its '@' count and ')'"},
            {"BEGIN:IMELODY\nMELODY:#r2\nEND:IMELODY\n", 2, 8, "a rest takes no octave, sharp or flat"},
            {"BEGIN:IMELODY\nMELODY:V16\nEND:IMELODY\n", 2, 9, "a volume is V0 to V15, V+ or V-"},
            {"BEGIN:IMELODY\nVOLUME:V16\nEND:IMELODY\n", 2, 8, "VOLUME is V0 to V15"},
            {"BEGIN:IMELODY\nVOLUME:7\nEND:IMELODY\n", 2, 8, "VOLUME is V0 to V15"},
        });
}

TEST(IMelody, WritesAnOctavePrefixOnEveryNote) {
    Melody melody;
    melody.Name = "Chime";
    melody.QuarterMs = 300.0;
    melody.Tracks = {{"", 0, {{84, 96}, {88, 72}, {RestKey, 32}, {47, 384 + 96}, {20, 8}}}};
    ConversionReport report;
    // Rests take no prefix, but the second half of a split note does: 47 lasting 480 units becomes
    // "*1b0*1b2". Key 20 is below the lowest key, 24, so it moves up to 32, the g sharp of octave
    // 0. The 32-unit rest is two thirds of an eighth, "r3;".
    EXPECT_EQ(WriteIMelody(melody, 0, report),
              "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Chime\r\nBEAT:200\r\nSTYLE:S1\r\n"
              "MELODY:*5c2*5e3.r3;*1b0*1b2*0#g5;\r\nEND:IMELODY\r\n");
    EXPECT_THAT(report.Lines(),
                ElementsAre("1 note outside keys 24 to 127 moved by octaves",
                            "1 note longer than one note value of iMelody split into notes struck again"));
    // What it writes reads back as the melody, apart from the struck-again note.
    ConversionReport back;
    const Melody read = ReadIMelody(WriteIMelody(melody, 0, report), back);
    EXPECT_EQ(read.Tracks[0].Notes,
              (std::vector<MelodyNote>{{84, 96}, {88, 72}, {RestKey, 32}, {47, 384}, {47, 96}, {32, 8}}));
}

// A track's V is written as the VOLUME level it reads back as: each of the
// sixteen levels round-trips; a V between levels or beyond them is written
// as the nearest and said.
TEST(IMelody, WritesTheTracksVolumeAsTheLevelThatReadsBackAsIt) {
    for (int level = 0; level <= 15; ++level) {
        const std::string file = "BEGIN:IMELODY\r\nVOLUME:V" + std::to_string(level) + "\r\nMELODY:c3\r\nEND:IMELODY\r\n";
        ConversionReport report;
        const Melody melody = ReadIMelody(file, report);
        const std::string written = WriteIMelody(melody, 0, report);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(report.Empty()) << level << ": " << report.Lines().front();
        const bool listed = written.find("\r\nVOLUME:V" + std::to_string(level) + "\r\n") != std::string::npos;
        EXPECT_EQ(listed, level != 7) << written;  // V7 is the level a player starts at
        EXPECT_EQ(ReadIMelody(written, report).Tracks[0].Velocity, melody.Tracks[0].Velocity) << written;
    }
    // V:10 takes the level at V:7, as the nearest one. Values past either end take the end level,
    // and the report names both the value asked for and the one that will be read back.
    const struct {
        int velocity;
        const char* line;
        const char* said;
    } cases[] = {
        {10, "VOLUME:V8", "the track's V:10 written as VOLUME:V8 (V:7), the nearest of its 16 levels"},
        {-60, "VOLUME:V0", "the track's V:-60 written as VOLUME:V0 (V:-50), the nearest of its 16 levels"},
        {77, "VOLUME:V15", "the track's V:77 written as VOLUME:V15 (V:57), the nearest of its 16 levels"},
    };
    for (const auto& c : cases) {
        Melody melody;
        melody.Tracks = {{"", c.velocity, {{60, 96}}}};
        ConversionReport report;
        const std::string written = WriteIMelody(melody, 0, report);
        EXPECT_NE(written.find(std::string("STYLE:S1\r\n") + c.line + "\r\nMELODY:"), std::string::npos) << written;
        EXPECT_THAT(report.Lines(), ElementsAre(c.said));
    }
}

TEST(IMelody, WrittenLinesFoldAt75Characters) {
    Melody melody;
    melody.Name = "A name of many words, \xC3\xA9t\xC3\xA9 et hiver, longer than one line of the format can hold";
    melody.QuarterMs = 500.0;
    MelodyTrack track;
    // All keys are within the format's range and the lengths are its plain eighths and sixteenths,
    // so nothing is moved or split and the notes can be compared unchanged after reading back. The
    // alternating rests also put folds near entries without a prefix.
    for (int i = 0; i < 60; ++i) track.Notes.push_back({i % 2 ? RestKey : 60 + i % 24, i % 3 ? 24 : 48});
    melody.Tracks = {track};
    ConversionReport report;
    const std::string text = WriteIMelody(melody, 0, report);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        // This has to be fatal: with npos, end + 2 would wrap to 1 and the loop would begin again
        // near the start, without end.
        ASSERT_NE(end, std::string::npos);
        // The 75 are bytes, not counting the line break; an accented letter of the name takes two.
        EXPECT_LE(end - at, 75u) << text.substr(at, end - at);
        // A folded name is not cut inside a character.
        EXPECT_NE(static_cast<unsigned char>(text[end - 1]), 0xC3) << text.substr(at, end - at);
        at = end + 2;
        ++lines;
    }
    // Chime's file, unfolded, has eight lines; one more each for the name and the melody makes
    // ten, the least that passes.
    EXPECT_GT(lines, 9u) << text;  // the melody and the name took more than one line each
    ConversionReport back;
    const Melody read = ReadIMelody(text, back);
    EXPECT_EQ(read.Name, melody.Name);
    EXPECT_EQ(read.Tracks[0].Notes, track.Notes);
}

}  // namespace
}  // namespace brimolet
