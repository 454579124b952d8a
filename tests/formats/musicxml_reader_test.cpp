// MusicXML scores: parts and voices to tracks, times from divisions and
// durations (or written values), ties, chords, tempo, meter, key and title,
// repeats, the compressed form, and where a fault lies. No DTD or external
// entity is ever read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "ScoreNotes.h"
#include "formats/MusicXmlReader.h"

namespace brimolet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Expected times and lengths are counted in these units. The literal numbers further down take a
// quarter as 96: a triplet eighth is 32 and a dotted quarter 144.
constexpr std::int64_t Q = UnitsPerQuarter;

// Builds one <note>. The duration counts divisions, so its length depends on the <divisions> in
// force where the note is placed: 3 is a dotted quarter at two divisions a quarter. The text in
// more goes in after the duration, for voices and ties. An alter of 0 writes no <alter>, and chord
// puts <chord/> first, so the note shares the start of the one before it.
std::string Pitched(const char* step, int octave, int duration, const char* more = "", int alter = 0,
                    bool chord = false) {
    return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step>" + (alter ? "<alter>" + std::to_string(alter) + "</alter>" : "") +
           "<octave>" + std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) +
           "</duration>" + more + "</note>";
}

// 3/4 at two divisions a quarter. The flute: a tie across the bar line, a
// rest, a chord, and a second voice after a backup; the clarinet in B flat
// sounds a tone below what it reads.
const std::string SmallScore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<score-partwise version=\"3.1\">\n"
    "<work><work-title>Small Score</work-title></work><movement-title>not the name</movement-title>\n"
    "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part>\n"
    "<score-part id=\"P2\"><part-name>Clarinet in B\xE2\x99\xAD</part-name></score-part></part-list>\n"
    "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions>"
    "<key><fifths>-1</fifths><mode>minor</mode></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>"
    "<direction><sound tempo=\"90\"/></direction>" +
    Pitched("C", 5, 2, "<voice>1</voice>") + Pitched("E", 5, 1, "<voice>1</voice>") +
    Pitched("D", 5, 3, "<voice>1</voice><tie type=\"start\"/>") +
    "</measure>\n<measure number=\"2\">" + Pitched("D", 5, 1, "<voice>1</voice><tie type=\"stop\"/>") +
    "<note><rest/><duration>1</duration><voice>1</voice></note>" + Pitched("E", 5, 4, "<voice>1</voice>") +
    Pitched("G", 5, 4, "<voice>1</voice>", 0, true) + "<backup><duration>6</duration></backup>" +
    Pitched("A", 3, 6, "<voice>2</voice>") +
    "</measure></part>\n"
    "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>2</divisions>"
    "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>" +
    Pitched("D", 5, 6) + "</measure><measure number=\"2\"><note><rest measure=\"yes\"/><duration>6</duration></note>" +
    "</measure></part></score-partwise>\n";

// At two divisions a quarter, the flute's C, E and D last Q, Q/2 and 3Q/2, which fills the 3Q bar.
// The D goes on for Q/2 in the next bar, so the tie must give one note of 2Q and not two. After
// the Q/2 rest the chord starts at 4Q and ends at 6Q, and the backup of 6 divisions returns to 3Q
// for the second voice.
TEST(MusicXml, PartsAndVoicesBecomeTracksWithTheirTimes) {
    ConversionReport report;
    const Melody melody = ReadMusicXml(SmallScore, report);
    // The score has a movement title too; the work title must win.
    EXPECT_EQ(melody.Name, "Small Score");
    EXPECT_EQ(melody.BeatsPerBar, 3);
    EXPECT_EQ(melody.BeatUnit, 4);
    // The melody holds its tempo as milliseconds a quarter, so 90 a minute becomes about 666.7.
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 60000.0 / 90);
    EXPECT_EQ(melody.Key, (notation::KeySignature{-1, true}));
    // Two parts make four tracks: the flute's first voice, the lower note of its chord, its second
    // voice, and the clarinet.
    ASSERT_EQ(melody.Tracks.size(), 4u);
    EXPECT_EQ(melody.Tracks[0].Name, "Flute");
    EXPECT_EQ(TrackNotes(melody.Tracks[0]),
              (std::vector<PlacedNote>{{0, Q, 72}, {Q, Q / 2, 76}, {3 * Q / 2, 2 * Q, 74}, {4 * Q, 2 * Q, 79}}));
    // The chord's G (79) stays in the first track as the highest note, and its E (76) gets this
    // track, with the same start and length.
    EXPECT_EQ(TrackNotes(melody.Tracks[1]), (std::vector<PlacedNote>{{4 * Q, 2 * Q, 76}}));
    EXPECT_EQ(TrackNotes(melody.Tracks[2]), (std::vector<PlacedNote>{{3 * Q, 3 * Q, 57}}));
    EXPECT_EQ(melody.Tracks[3].Name, "Clarinet in B\xE2\x99\xAD");
    // The written D5 is key 74; the <chromatic> of -2 makes it sound as 72.
    EXPECT_EQ(TrackNotes(melody.Tracks[3]), (std::vector<PlacedNote>{{0, 3 * Q, 72}}));
    // Only the chord's E counts as moved. The second voice has a track by right and is not
    // reported.
    EXPECT_THAT(report.Lines(),
                ElementsAre("1 note of chords or overlapping notes moved to voices of their own, the highest first"));
}

std::string OnePart(const std::string& measures) {
    return "<score-partwise><part-list><score-part id=\"P1\"><part-name>P</part-name></score-part></part-list>"
           "<part id=\"P1\">" +
           measures + "</part></score-partwise>";
}

// Without a <duration>, a note's length must come from its type, dots and time modification. The
// divisions matter only for the <forward> and for the notes of the second measure.
TEST(MusicXml, WrittenValuesMetronomeMarksAndChangingDivisions) {
    // Triplet eighths and a dotted quarter known only by their written
    // values; the divisions change in the second measure.
    auto written = [](const char* type, const char* more) {
        // Leaves out <duration> on purpose: with one, the written value would not be what decides
        // the length.
        return std::string("<note><pitch><step>G</step><octave>4</octave></pitch><type>") + type + "</type>" + more +
               "</note>";
    };
    // Three in the time of two: an eighth of 48 units becomes 48 * 2 / 3 = 32.
    const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                                "</time-modification>";
    ConversionReport report;
    const Melody melody =
        ReadMusicXml(OnePart("<measure><attributes><divisions>1</divisions></attributes>"
                             "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/>"
                             "<per-minute>60</per-minute></metronome></direction-type></direction>" +
                             written("eighth", triplet.c_str()) + written("eighth", triplet.c_str()) +
                             written("eighth", triplet.c_str()) + written("quarter", "<dot/>") +
                             "<forward><duration>1</duration></forward></measure>"
                             "<measure><attributes><divisions>4</divisions></attributes>" +
                             Pitched("A", 4, 2, "", -1) + Pitched("A", 4, 4, "", 1) + "</measure>"),
                     report);
    EXPECT_DOUBLE_EQ(melody.QuarterMs, 60000.0 / 90);  // 60 dotted quarters are 90 quarters a minute
    ASSERT_EQ(melody.Tracks.size(), 1u);
    // The dotted quarter runs from 96 to 240, and the <forward> of one division, then a whole
    // quarter, moves on to 336. In the second measure a quarter has four divisions, so durations 2
    // and 4 are 48 and 96 units. The alters of -1 and 1 turn A4 (69) into 68 and 70.
    EXPECT_EQ(TrackNotes(melody.Tracks[0]),
              (std::vector<PlacedNote>{{0, 32, 67}, {32, 32, 67}, {64, 32, 67}, {96, 144, 67}, {336, 48, 68},
                                       {384, 96, 70}}));
}

// Each bar holds one whole note of its own pitch, so the keys show the order of bars: 1, 2, then 1
// again, the second ending in place of the first, and on to bar 4.
TEST(MusicXml, RepeatsAndEndingsArePlayedOut) {
    const std::string score = OnePart(
        "<measure><attributes><divisions>1</divisions></attributes>"
        "<barline location=\"left\"><repeat direction=\"forward\"/></barline>" +
        Pitched("C", 4, 4) +
        "</measure><measure><barline location=\"left\"><ending number=\"1\" type=\"start\"/></barline>" +
        Pitched("D", 4, 4) +
        "<barline location=\"right\"><ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\"/></barline>"
        "</measure><measure><barline location=\"left\"><ending number=\"2\" type=\"start\"/></barline>" +
        Pitched("E", 4, 4) +
        "<barline location=\"right\"><ending number=\"2\" type=\"discontinue\"/></barline></measure><measure>" +
        Pitched("F", 4, 4) + "</measure>");
    ConversionReport report;
    const Melody melody = ReadMusicXml(score, report);
    ASSERT_EQ(melody.Tracks.size(), 1u);
    EXPECT_EQ(Keys(melody.Tracks[0]), (std::vector<int>{60, 62, 60, 64, 65}));
    // Four bars of 4Q sound before the last one, the repeated first bar included, so it starts at
    // 16Q although it is written at 12Q.
    EXPECT_EQ(TrackNotes(melody.Tracks[0]).back(), (PlacedNote{16 * Q, 4 * Q, 65}));
}

// Jumps as notation programs write them: signs, words and <sound>s, in
// the top part only; every part follows them. The words say how far a jump
// plays; a <sound> alone plays to the Fine or the To Coda.
TEST(MusicXml, JumpsArePlayedOutInEveryPart) {
    // An empty sound leaves out the <sound> element, so that the words alone have to make the
    // jump.
    auto direction = [](const std::string& types, const std::string& sound) {
        return "<direction><direction-type>" + types + "</direction-type>" +
               (sound.empty() ? "" : "<sound " + sound + "/>") + "</direction>";
    };
    auto words = [](const char* text) { return std::string("<words>") + text + "</words>"; };
    // Measure m of a part: a whole note a fifth below the top part's in the
    // second, so that each track shows the order.
    auto measures = [](const std::vector<std::string>& top, int shift) {
        // The shift is in octaves and also picks the part: 0 is the top part, which carries the
        // marks, and 1 is the second part, 12 keys lower and without marks. The divisions are
        // written in the first measure only and hold for the rest.
        std::string out;
        for (std::size_t m = 0; m < top.size(); ++m) {
            // No case has more than seven measures, so within a case each measure has a pitch of
            // its own and a key names its measure.
            static const char* const Steps[] = {"C", "D", "E", "F", "G", "A", "B"};
            out += "<measure>" + std::string(m == 0 ? "<attributes><divisions>1</divisions></attributes>" : "") +
                   (shift == 0 ? top[m] : "") + Pitched(Steps[m % 7], 4 - shift, 4) + "</measure>";
        }
        return out;
    };
    auto twoParts = [&](const std::vector<std::string>& top) {
        return "<score-partwise><part-list><score-part id=\"P1\"/><score-part id=\"P2\"/></part-list>"
               "<part id=\"P1\">" + measures(top, 0) + "</part><part id=\"P2\">" + measures(top, 1) +
               "</part></score-partwise>";
    };
    // Each sign comes with a <sound> whose name the To Coda and D.S. of the first case refer to.
    const std::string segno = direction("<segno/>", "segno=\"segno\""), coda = direction("<coda/>", "coda=\"coda\"");
    // Each case gives the extra XML for each measure of the top part, the order in which the
    // measures must sound, and the exact report lines. In the first case the D.S. after bar 4 goes
    // back to the segno at 2, the To Coda leaves after bar 3, and the music goes on at the coda in
    // bar 5: 1 2 3 4 2 3 5 6.
    const struct {
        const char* name;
        std::vector<std::string> top;
        std::vector<int> order;  // measures from 1
        std::vector<std::string> lines;
    } cases[] = {
        {"D.S. al Coda",
         {"", segno, direction(words("To Coda"), "tocoda=\"coda\""),
          direction(words("D.S. al Coda"), "dalsegno=\"segno\""), coda, ""},
         {1, 2, 3, 4, 2, 3, 5, 6},
         {}},
        {"words alone, D.C. al Fine", {"", direction(words("Fine"), ""), "", direction(words("D.C. al Fine"), "")},
         {1, 2, 3, 4, 1, 2},
         {}},
        {"a plain D.C. plays past the Fine",
         {"", direction(words("Fine"), "fine=\"yes\""), direction(words("D.C."), "dacapo=\"yes\"")},
         {1, 2, 3, 1, 2, 3},
         {}},
        {"a <sound> of its own", {"", "<sound fine=\"yes\"/>", "", "<sound dacapo=\"yes\"/>"}, {1, 2, 3, 4, 1, 2}, {}},
        {"a D.S. without a segno", {"", "", direction(words("D.S."), "dalsegno=\"segno\"")},
         {1, 2, 3},
         {"D.S. in bar 3 not played out: the score has no segno"}},
        {"words that are no jump", {"", direction(words("After solos, D.C. al Coda"), ""), ""}, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        ConversionReport report;
        const Melody melody = ReadMusicXml(twoParts(c.top), report);
        // Fatal, since the checks below index both tracks.
        ASSERT_EQ(melody.Tracks.size(), 2u) << c.name;
        std::vector<int> top, bottom;
        // The MIDI keys of Steps in octave 4, in the same order; the two tables must change
        // together.
        static const int Keys4[] = {60, 62, 64, 65, 67, 69, 71};
        for (const int m : c.order) {
            top.push_back(Keys4[(m - 1) % 7]);
            // An octave below the top part, to match the shift of 1 in measures. The same order is
            // expected here although this part has no marks of its own.
            bottom.push_back(Keys4[(m - 1) % 7] - 12);
        }
        EXPECT_EQ(Keys(melody.Tracks[0]), top) << c.name;
        EXPECT_EQ(Keys(melody.Tracks[1]), bottom) << c.name;
        // Compared in every case, so a jump that is played out must also leave the report empty.
        EXPECT_EQ(report.Lines(), c.lines) << c.name;
    }
}

// Here the measures hold the parts, so each part has to be gathered by its id across the measures.
// The second measure gives no divisions: those of the first must carry over for each part.
TEST(MusicXml, ATimewiseScoreReadsAsItsPartwiseForm) {
    const std::string timewise =
        "<score-timewise><part-list><score-part id=\"A\"/><score-part id=\"B\"/></part-list>"
        "<measure number=\"1\"><part id=\"A\"><attributes><divisions>1</divisions></attributes>" +
        Pitched("C", 5, 2) + "</part><part id=\"B\"><attributes><divisions>1</divisions></attributes>" +
        Pitched("C", 3, 2) + "</part></measure><measure number=\"2\"><part id=\"A\">" + Pitched("D", 5, 1) +
        "</part><part id=\"B\">" + Pitched("D", 3, 1) + "</part></measure></score-timewise>";
    ConversionReport report;
    const Melody melody = ReadMusicXml(timewise, report);
    ASSERT_EQ(melody.Tracks.size(), 2u);
    // The first measure holds 2Q of music, so the second one starts there in both parts.
    EXPECT_EQ(TrackNotes(melody.Tracks[0]), (std::vector<PlacedNote>{{0, 2 * Q, 72}, {2 * Q, Q, 74}}));
    EXPECT_EQ(TrackNotes(melody.Tracks[1]), (std::vector<PlacedNote>{{0, 2 * Q, 48}, {2 * Q, Q, 50}}));
}

// The melody itself is not looked at; what counts is that each thing dropped is named in the
// report. The first tempo and meter are kept and give no line, so only the change to 120 and the
// change to 3/4 are told.
TEST(MusicXml, ReportsWhatTheSongCannotHold) {
    ConversionReport report;
    ReadMusicXml(OnePart("<measure><attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type>"
                         "</time></attributes><direction><direction-type><dynamics><p/></dynamics></direction-type>"
                         "<sound tempo=\"100\"/></direction>"
                         "<note><grace/><pitch><step>B</step><octave>4</octave></pitch><type>eighth</type></note>" +
                         Pitched("C", 5, 2) +
                         "</measure><measure><attributes><time><beats>3</beats><beat-type>4</beat-type></time>"
                         "</attributes><sound tempo=\"120\"/>"
                         "<note><unpitched><display-step>E</display-step><display-octave>4</display-octave>"
                         "</unpitched><duration>3</duration></note></measure>"),
                 report);
    // The order of the lines is part of the check and is not that of the score: the dynamics come
    // first in the music and last here.
    EXPECT_THAT(report.Lines(), ElementsAre("1 tempo change dropped: the song keeps its first tempo",
                                            "time signature changes dropped: the song keeps its first",
                                            "grace notes left out (1)", "unpitched (percussion) notes left out (1)",
                                            "dynamics left out: a song's track has one volume"));
}

TEST(MusicXml, FaultsSayWhere) {
    const Fault faults[] = {
        {"<score-partwise>\n<part-list>\n</score-partwise>", 3, 3, "not well-formed XML: Start-end tags mismatch"},
        {"", 1, 1, "not well-formed XML: No document element found"},
        {"<?xml version=\"1.0\"?>\n<opus/>", 2, 2, "not a MusicXML score: the root element is <opus>"},
        {"<score-partwise>\n<part-list/></score-partwise>", 1, 2, "the score has no part"},
    };
    const auto read = [](const char* text) {
        ConversionReport report;
        ReadMusicXml(text, report);
    };
    for (const Fault& fault : faults) ExpectFault(read, fault);
    // Faults in the music, each in the second line of a one-part score.
    struct Music {
        const char* measure;
        // 0 where the column is not checked. Otherwise it is that of the element blamed, which may
        // enclose the bad one: a wrong <step> is reported at its <pitch>, column 8, after the six
        // characters of <note> and the '<'.
        int column;
        const char* message;
    } music[] = {
        {"<attributes><divisions>0</divisions></attributes>", 14, "<divisions> must be above 0"},
        {"<attributes><divisions>x</divisions></attributes>", 14, "<divisions> needs a number, not 'x'"},
        {"<note><pitch><step>H</step><octave>4</octave></pitch><duration>1</duration></note>", 8,
         "a <step> must be one of A to G, not 'H'"},
        {"<note><pitch><step>C</step></pitch><duration>1</duration></note>", 8, "a <pitch> needs an <octave>"},
        {"<note><duration>1</duration></note>", 2, "a note needs a <pitch>, <unpitched> or <rest>"},
        {"<note><pitch><step>C</step><octave>4</octave></pitch></note>", 2,
         "a note needs a <duration> or a known <type>"},
        {"<note><pitch><step>C</step><octave>4</octave></pitch><duration>-2</duration></note>", 0,
         "a duration must not be negative"},
        {"<note><pitch><step>A</step><octave>9</octave></pitch><duration>1</duration></note>", 8,
         "a pitch outside MIDI keys 0 to 127"},
        {"<attributes><time><beats>0</beats><beat-type>4</beat-type></time></attributes>", 0,
         "<beats> needs whole numbers from 1, not '0'"},
    };
    for (const Music& m : music) {
        const std::string text = OnePart(std::string("<measure>\n") + m.measure + "</measure>");
        try {
            ConversionReport report;
            ReadMusicXml(text, report);
            // Reached only if nothing was thrown. It does not end the test, so the other cases
            // still run.
            ADD_FAILURE() << m.measure << ": no error";
        } catch (const BrimoletError& e) {
            // The std::string makes this a comparison of characters; two plain C strings would be
            // compared as pointers.
            EXPECT_EQ(e.what(), std::string(m.message)) << m.measure;
            EXPECT_EQ(e.Where().Line, 2) << m.measure;
            if (m.column) {
                EXPECT_EQ(e.Where().Column, m.column) << m.measure;
            }
        }
    }
}

// Gives each test a directory of its own, made before the test body and removed with all it holds
// afterwards, also when an expectation fails.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directories.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("musicxml-reader-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

using MusicXmlEntities = TempFiles;

// Three entities are declared: one in an external file, one in an external DTD, and one in the
// document itself. The two files really exist, so a reader that followed the references would find
// their text and the name would show it.
TEST_F(MusicXmlEntities, NoDtdOrExternalEntityIsRead) {
    const std::string secret = (dir / "secret.txt").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // score is read.
    std::ofstream(secret) << "the contents of another file";
    const std::string dtd = (dir / "score.dtd").string();
    std::ofstream(dtd) << "<!ENTITY fromdtd \"text from the DTD\">";
    const std::string score = "<?xml version=\"1.0\"?>\n<!DOCTYPE score-partwise SYSTEM \"file://" + dtd +
                              "\" [\n<!ENTITY ext SYSTEM \"file://" + secret +
                              "\">\n<!ENTITY inner \"internal\">\n]>\n"
                              "<score-partwise><work><work-title>&ext;&fromdtd;&inner;&amp;</work-title></work>"
                              "<part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"><measure>"
                              "<attributes><divisions>1</divisions></attributes>" +
                              Pitched("C", 4, 1) + "</measure></part></score-partwise>";
    ConversionReport report;
    const Melody melody = ReadMusicXml(score, report);
    // The references stay as written; only XML's own entities are expanded.
    EXPECT_EQ(melody.Name, "&ext;&fromdtd;&inner;&");
    // Implied when the line above holds; if that fails, this tells whether the other file's text
    // got into the name.
    EXPECT_THAT(melody.Name, Not(HasSubstr("contents")));
    // References left unexpanded must not stop the read: the notes after them still arrive.
    EXPECT_EQ(AllNotes(melody), (std::vector<PlacedNote>{{0, Q, 60}}));
}

// A zip archive in memory with the given entries.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive is written to a growing memory buffer through libzip, then read back out of it
    // into a string.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Closing the archive gives up its reference to the source. This extra one keeps the buffer
    // alive for reading afterwards, and the zip_source_free below releases it.
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    // The last argument 0 of zip_source_buffer leaves the bytes with the caller, uncopied. They
    // are read only when the archive is closed, so entries must live until then.
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
    // The entries are compressed and written here; before this the buffer holds no archive.
    zip_close(archive);
    zip_source_open(memory);
    // Seeking to the end and asking for the position gives the archive's size; the read then needs
    // the position back at the start.
    zip_source_seek(memory, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(memory);
    zip_source_seek(memory, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(memory, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return out;
}

// The decoy stands before the real score and has a root that is no score, so a reader that took
// the first .musicxml entry would fail.
TEST(CompressedMusicXml, ReadsTheScoreTheContainerNames) {
    const std::string container =
        "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"score/song.musicxml\"/></rootfiles>"
        "</container>";
    ConversionReport report;
    const Melody read = ReadCompressedMusicXml(
        Archive({{"META-INF/container.xml", container}, {"decoy.musicxml", "<x/>"}, {"score/song.musicxml", SmallScore}}),
        report);
    EXPECT_EQ(read.Name, "Small Score");
    // The compressed form must give the same notes as the plain text; the report is shared and not
    // checked here.
    EXPECT_EQ(AllNotes(read), AllNotes(ReadMusicXml(SmallScore, report)));

    struct Case {
        // A std::string and not a C string, since an archive holds zero bytes.
        std::string bytes;
        // 0 for faults of the archive or its container, which have no line in a score. A fault
        // inside the score counts lines within that entry, and its message starts with the entry's
        // name.
        int line;
        const char* message;
    } cases[] = {
        {"PK not really", 0, "not a compressed MusicXML file: Not a zip archive"},
        {Archive({{"score.musicxml", SmallScore}}), 0, "the compressed MusicXML file has no META-INF/container.xml"},
        {Archive({{"META-INF/container.xml", "<container/>"}}), 0,
         "META-INF/container.xml names no score (no rootfile full-path)"},
        {Archive({{"META-INF/container.xml", container}}), 0,
         "the compressed MusicXML file has no score/song.musicxml"},
        {Archive({{"META-INF/container.xml", container}, {"score/song.musicxml", "<score-partwise>\n<part-list/>"}}), 2,
         "score/song.musicxml in the archive: not well-formed XML: Start-end tags mismatch"},
    };
    for (const Case& c : cases) {
        try {
            ReadCompressedMusicXml(c.bytes, report);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const BrimoletError& e) {
            EXPECT_EQ(e.what(), std::string(c.message));
            EXPECT_EQ(e.Where().Line, c.line) << c.message;
        }
    }
}

}  // namespace
}  // namespace brimolet
