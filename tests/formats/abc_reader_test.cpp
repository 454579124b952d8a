// ABC tunes: the header's fields, the notes of the body with their lengths,
// keys and accidentals, tuplets, ties, chords, repeats, voices, the choice
// of a tune, and where a fault lies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScoreNotes.h"
#include "formats/AbcReader.h"

namespace brimolet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tables below write many lengths as bare numbers, and these hold only while an eighth is 48
// units: Q is then 96, E 48 and S 24. A different UnitsPerQuarter would break the tables but not
// the tests written with Q, E and S.
constexpr std::int64_t Q = UnitsPerQuarter, E = Q / 2, S = Q / 4;

// The report is the caller's, so a test can look at its lines afterwards. A tune of 0 asks for no
// number and gets the first tune of the file.
Melody Read(std::string_view text, ConversionReport& report, int tune = 0) { return ReadAbc(text, report, tune); }

// A tune body under a plain header (4/4, eighths, C major unless the case
// gives its own K:).
Melody Body(const std::string& body, const std::string& key = "C") {
    // This report is dropped on return, so a test that looks at the report's lines has to call
    // Read itself.
    ConversionReport report;
    // The key text follows K: directly, so a case can add more to the field, as "Gm clef=bass"
    // does. The 4/4 meter matters to bar rests: Z2 lasts two bars, 768 units.
    return Read("X:1\nM:4/4\nL:1/8\nK:" + key + "\n" + body + "\n", report);
}

TEST(Abc, ReadsTheHeaderAndTheNotesOfTheBody) {
    ConversionReport report;
    const Melody melody = Read(
        "%abc-2.1\n\nX:7\nT:The Title\nT:A subtitle\nC:Someone\nM:3/4\nL:1/4\nQ:\"Slowly\" 3/8=40\nK:Em\n"
        "% a comment line\n"
        "E G, B,, c' | d'2 z | A/ A// A3/2 x/4 |]  % a comment after the music\n",
        report);
    EXPECT_EQ(melody.Name, "The Title");
    EXPECT_EQ(melody.BeatsPerBar, 3);
    EXPECT_EQ(melody.BeatUnit, 4);
    // The beat 3/8 is 1.5 quarters, so 40 beats a minute are 60 quarters a minute, or 1000 ms for
    // each.
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 60000.0 / (40 * 1.5));  // 40 dotted quarters a minute
    EXPECT_EQ(melody.Key, (notation::KeySignature{1, true}));
    ASSERT_EQ(melody.Tracks.size(), 1u);
    // Rests are not in the list but still move the time on. The d'2 ends at 6 * Q and z lasts one
    // quarter, so the next A starts at 7 * Q. A bare slash halves the length and a double one
    // quarters it, which gives E and S.
    EXPECT_EQ(TrackNotes(melody.Tracks[0]), (std::vector<PlacedNote>{{0, Q, 64},
                                                                    {Q, Q, 55},
                                                                    {2 * Q, Q, 47},
                                                                    {3 * Q, Q, 84},
                                                                    {4 * Q, 2 * Q, 86},
                                                                    {7 * Q, E, 69},
                                                                    {7 * Q + E, S, 69},
                                                                    {7 * Q + E + S, Q + E, 69}}));
    // An empty matcher asks for no lines at all: the subtitle, the composer and the comments are
    // passed over without a word.
    EXPECT_THAT(report.Lines(), ElementsAre());
}

}  // namespace
}  // namespace brimolet

namespace brimolet {
namespace {

TEST(Abc, KeysModesAndAccidentalsUnderTheBarsRule) {
    struct Case {
        const char* key;
        const char* body;
        // MIDI keys in playing order, with middle C (written C) as 60. In "^^f __B _B" the f goes
        // from 77 up to 79, and the B from 71 down to 69; the single flat then replaces the double
        // one and gives 70.
        std::vector<int> keys;
    } cases[] = {
        {"G", "F f =F F | F", {66, 78, 65, 65, 66}},  // a natural holds to the bar line
        {"C", "^c C c' | c", {73, 61, 85, 72}},        // and for the letter in every octave
        {"C", "^^f __B _B", {79, 69, 70}},
        {"Bb", "B E A", {70, 63, 69}},
        {"Ddor", "F c B", {65, 72, 71}},
        {"Amix", "c g", {73, 79}},
        {"F#m", "f c g", {78, 73, 80}},
        {"Eb lydian", "A B e", {69, 70, 75}},
        {"Cloc", "B E A D G", {70, 63, 68, 61, 66}},
        {"D exp ^f", "f c", {78, 72}},
        {"D =c", "c f", {72, 78}},
        {"none", "f", {77}},
        {"HP", "f c", {77, 72}},
        {"Hp", "f c g", {78, 73, 79}},
        {"Gm clef=bass", "B e", {70, 75}},
    };
    for (const Case& c : cases) {
        const Melody melody = Body(c.body, c.key);
        // The assertion comes before Tracks[0] is used, since an empty melody would be indexed out
        // of range. It ends the whole test, so the cases after a failing one do not run.
        ASSERT_EQ(melody.Tracks.size(), 1u) << c.key << ": " << c.body;
        EXPECT_EQ(Keys(melody.Tracks[0]), c.keys) << c.key << ": " << c.body;
    }
    // A key change in the body holds from there on.
    EXPECT_EQ(Keys(Body("F | [K:D] c |\nK:C\nc").Tracks[0]), (std::vector<int>{65, 73, 72}));
}

TEST(Abc, LengthsBrokenRhythmTupletsTiesAndChords) {
    struct Case {
        const char* body;
        // Each entry is start, length and key. In "(3:2:2A2B d" three go in the time of two for
        // the next two notes, so A2 shrinks from 96 to 64 and B from 48 to 32. In "(2AB c" two go
        // in the time of three: 48 becomes 72. The rest in "(3zAB" counts as one of the three, and
        // the tie in "A-B" joins nothing because the keys differ.
        std::vector<PlacedNote> notes;
    } cases[] = {
        {"A>B c<d", {{0, 72, 69}, {72, 24, 71}, {96, 24, 72}, {120, 72, 74}}},
        {"A>>B", {{0, 84, 69}, {84, 12, 71}}},
        {"(3ABc d", {{0, 32, 69}, {32, 32, 71}, {64, 32, 72}, {96, 48, 74}}},
        {"(3zAB", {{32, 32, 69}, {64, 32, 71}}},
        {"(3:2:2A2B d", {{0, 64, 69}, {64, 32, 71}, {96, 48, 74}}},
        {"(2AB c", {{0, 72, 69}, {72, 72, 71}, {144, 48, 72}}},
        {"A2-A2 B", {{0, 192, 69}, {192, 48, 71}}},
        {"A-|A B", {{0, 96, 69}, {96, 48, 71}}},
        {"A-B", {{0, 48, 69}, {48, 48, 71}}},
        {"[CE]-[CE] G", {{0, 96, 60}, {0, 96, 64}, {96, 48, 67}}},
        {"[C2E] G", {{0, 96, 60}, {0, 48, 64}, {96, 48, 67}}},
        {"[CE]3/2 G", {{0, 72, 60}, {0, 72, 64}, {72, 48, 67}}},
        {"z4 Z2 A", {{960, 48, 69}}},
        {"!trill! .A ~B \"Am\" {g}c H d", {{0, 48, 69}, {48, 48, 71}, {96, 48, 72}, {144, 48, 74}}},
    };
    // AllNotes merges the tracks and sorts by start, then key, so the notes of a chord are listed
    // from the lowest up, whichever track holds them.
    for (const Case& c : cases) EXPECT_EQ(AllNotes(Body(c.body)), c.notes) << c.body;
    // Places on whole units are kept as written; a quintuplet's fall between them.
    EXPECT_TRUE(Body("A>B (3ABc [CE]3/2").ExactUnits);
    // In 4/4 five notes take the time of two, so each lasts 96 / 5 = 19.2 units, which is no whole
    // number.
    EXPECT_FALSE(Body("(5ABcde").ExactUnits);
}

TEST(Abc, ChordsSplitIntoTracksWithTheHighestFirst) {
    ConversionReport report;
    const Melody melody = Read("X:1\nL:1/4\nK:C\n[CEG]2 [G,B,D] c\n", report);
    ASSERT_EQ(melody.Tracks.size(), 3u);
    // The single c goes to the first track, so that track has three notes and the other two have
    // only two.
    EXPECT_EQ(Keys(melody.Tracks[0]), (std::vector<int>{67, 62, 72}));
    EXPECT_EQ(Keys(melody.Tracks[1]), (std::vector<int>{64, 59}));
    EXPECT_EQ(Keys(melody.Tracks[2]), (std::vector<int>{60, 55}));
    // Only the notes below the top of a chord count as moved: two from each of the two chords.
    EXPECT_THAT(report.Lines(),
                ElementsAre("4 notes of chords or overlapping notes moved to voices of their own, the highest first"));
}

TEST(Abc, RepeatsAndEndingsArePlayedOut) {
    struct Case {
        const char* body;
        // The keys as they sound, with repeats written out. A :| without a |: goes back to the
        // start or to just after the last :|, so "|: C :| D | E :| F" plays C C D E D E F.
        std::vector<int> keys;
    } cases[] = {
        {"|: C D :| E", {60, 62, 60, 62, 64}},
        {"C |: D :| E", {60, 62, 62, 64}},
        {"C | D :| E", {60, 62, 60, 62, 64}},
        {"|: C |1 D :|2 E |] F", {60, 62, 60, 64, 65}},
        {"|: C | [1 D :| [2 E || F", {60, 62, 60, 64, 65}},
        {"|: C :: D :| E", {60, 60, 62, 62, 64}},
        {"|: C :| D | E :| F", {60, 60, 62, 64, 62, 64, 65}},
        {"|: C |1 D :|2 E |\n|: F |1 G :|2 A |]", {60, 62, 60, 64, 65, 67, 65, 69}},
        {"|: C |1,3 D :|2 E :|", {60, 62, 60, 64, 60, 62}},  // a third pass for the first ending
    };
    for (const Case& c : cases) {
        const Melody melody = Body(c.body);
        ASSERT_EQ(melody.Tracks.size(), 1u) << c.body;
        EXPECT_EQ(Keys(melody.Tracks[0]), c.keys) << c.body;
    }
}

// D.C., D.S., the coda and the fine as decorations, their shorthands S and
// O and annotations, played out as for MusicXML; a plain !D.C.! or !D.S.!
// plays to the fine or the To Coda (!dacoda!), whichever comes first. Two
// coda signs without a To Coda: the music leaves at the first for the second.
TEST(Abc, JumpsArePlayedOut) {
    struct Case {
        const char* body;
        // After a jump, repeats are not taken again and the last ending is played: "C |: D |1 E
        // :|2 F | G !D.C.! |]" ends with C D F G.
        std::vector<int> keys;
        // The report's lines in full; an empty list means that each jump was played out. A jump
        // that lacks its target is reported, and the music then runs straight on to the end, even
        // past a fine.
        std::vector<std::string> lines;
    } cases[] = {
        {"C | D !fine! | E | F !D.C.! |]", {60, 62, 64, 65, 60, 62}, {}},
        {"C | D \"_Fine\" | E | F \"^D.C. al Fine\" |]", {60, 62, 64, 65, 60, 62}, {}},
        {"C | D !dacoda! | E | F !D.C.alcoda! | !coda! G |]", {60, 62, 64, 65, 60, 62, 67}, {}},
        {"C | D !fine! | E !D.C.alcoda! | !coda! G |]",
         {60, 62, 64, 67},
         {"D.C. al Coda in bar 3 not played out: the score has no To Coda and coda"}},
        {"C | !segno! D | E !dacoda! | F !D.S.! | !coda! G | A |]", {60, 62, 64, 65, 62, 64, 67, 69}, {}},
        {"C | S D | E O | F +D.S.alcoda+ | O G | A |]", {60, 62, 64, 65, 62, 64, 67, 69}, {}},
        {"C |: D | E :| F !D.C.! |]", {60, 62, 64, 62, 64, 65, 60, 62, 64, 65}, {}},
        {"C |: D |1 E :|2 F | G !D.C.! |]", {60, 62, 64, 62, 65, 67, 60, 62, 65, 67}, {}},
        {"C | D |!D.C.!", {60, 62, 60, 62}, {}},  // after the bar it ends
        {"C | D | E !D.S.! | F |]", {60, 62, 64, 65}, {"D.S. in bar 3 not played out: the score has no segno"}},
    };
    for (const Case& c : cases) {
        ConversionReport report;
        // The first literal is made a std::string because two character pointers cannot be added.
        const Melody melody = Read(std::string("X:1\nM:4/4\nL:1/8\nK:C\n") + c.body + "\n", report);
        ASSERT_EQ(melody.Tracks.size(), 1u) << c.body;
        EXPECT_EQ(Keys(melody.Tracks[0]), c.keys) << c.body;
        EXPECT_EQ(report.Lines(), c.lines) << c.body;
    }
    // Written in the first voice, they hold for the second too.
    ConversionReport report;
    const Melody voices = Read("X:1\nL:1/4\nK:C\nV:1\nc | d !fine! | e !D.C.! |]\nV:2\nC | D | E |]\n", report);
    ASSERT_EQ(voices.Tracks.size(), 2u);
    EXPECT_EQ(Keys(voices.Tracks[0]), (std::vector<int>{72, 74, 76, 72, 74}));
    EXPECT_EQ(Keys(voices.Tracks[1]), (std::vector<int>{60, 62, 64, 60, 62}));
}

TEST(Abc, VoicesBecomeTracksOfTheirOwn) {
    ConversionReport report;
    // The body switches between the voices, and each goes on from where it stopped: g starts at 4
    // * Q, after the f of voice 1. The L:1/2 under V:2 belongs to that voice alone, so g and a are
    // still quarters.
    const Melody melody = Read("X:1\nT:Two\nM:2/4\nL:1/4\nV:1 name=\"Upper part\"\nV:2 clef=bass name=Lower\nK:C\n"
                               "V:1\nc d|e f|\nV:2\nL:1/2\nC|E|\n[V:1] g a|\n",
                               report);
    ASSERT_EQ(melody.Tracks.size(), 2u);
    EXPECT_EQ(melody.Tracks[0].Name, "Upper part");
    EXPECT_EQ(TrackNotes(melody.Tracks[0]), (std::vector<PlacedNote>{{0, Q, 72},
                                                                     {Q, Q, 74},
                                                                     {2 * Q, Q, 76},
                                                                     {3 * Q, Q, 77},
                                                                     {4 * Q, Q, 79},
                                                                     {5 * Q, Q, 81}}));
    EXPECT_EQ(melody.Tracks[1].Name, "Lower");
    EXPECT_EQ(TrackNotes(melody.Tracks[1]), (std::vector<PlacedNote>{{0, 2 * Q, 60}, {2 * Q, 2 * Q, 64}}));
}

TEST(Abc, TheFirstTuneOrTheOneNumbered) {
    constexpr const char* File = "L:1/4\n\nX:1\nT:First\nK:C\nC\n\nX:2\nT:Second\nK:G\nF2\n";
    ConversionReport report;
    const Melody first = Read(File, report);
    EXPECT_EQ(first.Name, "First");
    EXPECT_EQ(AllNotes(first), (std::vector<PlacedNote>{{0, Q, 60}}));  // the file header's L: holds
    const Melody second = Read(File, report, 2);
    EXPECT_EQ(second.Name, "Second");
    // The L:1/4 above the first X: reaches the second tune as well, so F2 is two quarters long;
    // K:G makes it 66.
    EXPECT_EQ(AllNotes(second), (std::vector<PlacedNote>{{0, 2 * Q, 66}}));
    ExpectFault([&](const char* text) { Read(text, report, 3); },
                {File, 1, 1, "the file has no tune X:3 (its tunes: 1, 2)"});
    // A file without X: is one tune.
    EXPECT_EQ(AllNotes(Read("K:C\nCD", report)), (std::vector<PlacedNote>{{0, E, 60}, {E, E, 62}}));
}

TEST(Abc, ReportsWhatTheSongCannotHold) {
    ConversionReport report;
    // The grace notes are counted singly, one in {g} and two in {ab}. The Q: of the header is the
    // tempo kept, so only the one inside the body counts as a change.
    Read("X:1\nQ:1/4=100\nP:AB\nK:C\n{g}A {ab}B [Q:1/4=120] c\n", report);
    EXPECT_THAT(report.Lines(), ElementsAre("1 tempo change dropped: the song keeps its first tempo",
                                            "grace notes left out (3)",
                                            "parts (P:) not played out: the tune sounds as written"));
}

TEST(Abc, FaultsSayWhere) {
    // Lines and columns count from 1. A fault in a field points to the start of its line, and
    // something left unclosed points to where it opens. In the last case \r\n is one line break,
    // and column 4 is the first digit, after two spaces and the B.
    const Fault faults[] = {
        {"X:1\nK:C\nC D @", 3, 5, "'@' is not ABC music"},
        {"X:1\nK:C\nB A0", 3, 4, "a note length of 0"},
        {"X:1\nK:C\nA \"Am", 3, 3, "a chord symbol or annotation without its closing \""},
        {"X:1\nK:C\n[CE", 3, 1, "a chord without its closing ]"},
        {"X:1\nK:C\n[]", 3, 1, "an empty chord"},
        {"X:1\nM:7/x\nK:C\nC", 2, 1, "M: needs a meter such as 6/8, C or none, not '7/x'"},
        {"X:1\nL:0\nK:C", 2, 1, "L: needs a length such as 1/8, not '0'"},
        {"X:1\nK:Xyz\nC", 2, 1, "K: needs a key such as G, Ador or none, not 'Xyz'"},
        {"X:1\nK:Gfoo\nC", 2, 1, "K: has no mode 'foo'"},
        {"X:1\nT:t\nC D\nK:C", 3, 1, "music before the K: field that ends the tune header"},
        {"X:1\nT:no key\n", 1, 1, "the tune has no K: field (its header ends with one)"},
        {"X:1\nK:C\nA | >B", 3, 5, "a broken rhythm needs a note before it in its bar"},
        {"X:1\nK:C\nA & B", 3, 3,
         "voice overlays (&) are not read; write the overlaid notes as a voice of their own (V:)"},
        {"X:1\nK:C\nc''''''", 3, 1, "a note outside MIDI keys 0 to 127"},
        {"X:1\nK:C\n(1A", 3, 1, "a tuplet needs at least 2 notes"},
        {"X:1\nK:C\nA ^", 3, 3, "an accidental without a note"},
        {"X:1\nK:C\n^z", 3, 1, "an accidental before a rest"},
        {"X:1\nK:C\r\nA\r\n  B1234567", 4, 4, "a note length of more than 6 digits"},
    };
    for (const Fault& fault : faults)
        ExpectFault(
            [](const char* text) {
                // Each case gets a fresh report; only the error thrown is compared.
                ConversionReport report;
                ReadAbc(text, report);
            },
            fault);
}

}  // namespace
}  // namespace brimolet
