// The MusicXML writer on small songs: what each measure holds.
#include "export/MusicXml.h"

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

// Each <note> as "[<]type[.][r][ 3:2][>]" (r: a rest; < a tie stop, > a tie
// start, each written both as <tie> and as <tied>, else "!") and its
// duration, measure by measure ("|" between measures), from part P1.
struct Read {
    // Each entry ends with a space, and each bar line is written as "| ", so an expected string
    // must end with a space too.
    std::string notes;
    std::string time;  // "beats/beat-type"
    // One sum of <duration> values per measure, in divisions. A measure without a duration keeps
    // its 0, so it still counts as a measure.
    std::vector<int> measureDivisions;
    // Divisions in a quarter note, the unit of every <duration>; the tests work out the length of
    // a full bar from it.
    int divisions = 0;
};

// Walks the XML once as a stream: start tags gather the state of the current note, and the end tag
// of <note> turns that state into one entry. Elements outside the part asked for are passed over,
// so a part id the score lacks gives an empty Read and not an error.
Read ReadScore(const std::string& xml, const char* partId = "P1") {
    Read read;
    QXmlStreamReader in(QString::fromStdString(xml));
    std::string type, ratio;
    bool rest = false, dot = false;
    int tie[2] = {0, 0}, tied[2] = {0, 0};  // stop, start
    int measure = 0;
    bool inFirstPart = false;
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement()) {
            // A view into the reader's own data, good only until the reader moves on. Each branch
            // below therefore compares it before calling readElementText, not after.
            const QStringView name = in.name();
            if (name == u"part") inFirstPart = in.attributes().value("id") == QLatin1String(partId);
            if (!inFirstPart) continue;
            if (name == u"measure") {
                if (measure++ > 0) read.notes += "| ";
                read.measureDivisions.push_back(0);
            } else if (name == u"divisions") {
                // readElementText moves the reader on to the end tag of the same element, so the
                // next readNext continues behind it.
                read.divisions = in.readElementText().toInt();
            } else if (name == u"beats") {
                // Starts the text afresh, and <beat-type> appends to it. MusicXML puts <beats>
                // first, so 3 and 4 give "3/4".
                read.time = in.readElementText().toStdString() + "/";
            } else if (name == u"beat-type") {
                read.time += in.readElementText().toStdString();
            } else if (name == u"note") {
                type.clear();
                ratio.clear();
                rest = dot = false;
                // All state of the previous note has to go here; a <note> without a <dot> or a
                // <tie> would otherwise inherit them from the one before.
                tie[0] = tie[1] = tied[0] = tied[1] = 0;
            } else if (name == u"tie" || name == u"tied") {
                const bool start = in.attributes().value("type") == u"start";
                int* count = in.name() == u"tie" ? tie : tied;
                // Counted, not just flagged, so that a tie written twice in one note shows up as
                // "!" in its entry.
                ++count[start ? 1 : 0];
            } else if (name == u"rest") {
                rest = true;
            } else if (name == u"type") {
                type = in.readElementText().toStdString();
            } else if (name == u"dot") {
                // A flag, so one dot and two dots read the same.
                dot = true;
            } else if (name == u"actual-notes") {
                // Gives the first half of " 3:2"; <normal-notes> adds the second, so this relies
                // on the schema's order of the two.
                ratio = " " + in.readElementText().toStdString();
            } else if (name == u"normal-notes") {
                ratio += ":" + in.readElementText().toStdString();
            } else if (name == u"duration") {
                // Adds to the measure opened last. Every <duration> counts as time passing one
                // after the other, which fits a part with a single voice and no chords.
                read.measureDivisions.back() += in.readElementText().toInt();
            }
        } else if (in.isEndElement() && inFirstPart && in.name() == u"note") {
            const bool agree = tie[0] == tied[0] && tie[1] == tied[1] && tie[0] <= 1 && tie[1] <= 1;
            read.notes += std::string(agree ? "" : "!") + (tie[0] ? "<" : "") + type + (dot ? "." : "") +
                          (rest ? "r" : "") + ratio + (tie[1] ? ">" : "") + " ";
        }
    }
    // atEnd() is also true after a parse error, so malformed XML ends the loop quietly and only
    // this check reports it.
    EXPECT_FALSE(in.hasError()) << in.errorString().toStdString();
    return read;
}

// Reads the notes as track 1 under the given rhythm at speed 5, writes that track and reads the
// score back. A meter the song does not hold is passed to the writer as 0.
Read Convert(const std::string& rhythm, const std::string& notes) {
    const Song song = ReadSong("{\nRhythm:" + rhythm + "\nSpeed:5\n}\n@1 V:0\n" + notes, DefaultVolume);
    MusicXmlScore score;
    score.BeatsPerBar = song.BeatsPerBar.value_or(0);
    score.BeatUnit = song.BeatUnit.value_or(0);
    score.Written[0] = true;
    return ReadScore(WriteMusicXml(song, score));
}

TEST(MusicXml, NoteValuesAndTheirMeasures) {
    struct Case {
        const char* rhythm;
        std::string notes;
        const char* time;
        const char* written;
    };
    // In the fourth row the dotted half lasts three beats from beat three: two fill the first bar
    // and one goes over the line. The quarter there is tied both ways, back to the half and on to
    // the song's own tied D, and a half rest fills the two beats left.
    const Case cases[] = {
        {"2/4", "  C  4.   D  8  ", "2/4", "quarter. eighth "},
        // A tie across the bar line: a half from the second beat.
        {"2/4", "  C  4    D  2    E  4  ", "2/4", "quarter quarter> | <quarter quarter "},
        // Ties of the song; a dotted half across the bar, tied on.
        {"4/4", "  C  2 =  C  2  ", "4/4", "half> <half "},
        {"4/4", "  C  2    D  2.=  D  4  ", "4/4", "half half> | <quarter> <quarter halfr "},
        // Eighth triplets: 3:2 over a quarter; the rest of the bar plain.
        {"2/4", "  C 12    D 12    E 12    F  4  ", "2/4", "eighth 3:2 eighth 3:2 eighth 3:2 quarter "},
        // Fifths: quarter quintuplets over the whole bar.
        {"4/4", "  C  5    D  5    E  5    F  5    G  5  ", "4/4",
         "quarter 5:4 quarter 5:4 quarter 5:4 quarter 5:4 quarter 5:4 "},
        // A dotted half in 3/4 stays one value; padding rests fill the bar a beat each.
        {"3/4", "  C  2.   D  4  ", "3/4", "half. | quarter quarterr quarterr "},
        // Rests are rests; a time signature without a beat becomes 4/4.
        {"0/4", "  R  2    C  2  ", "4/4", "halfr half "},
        {"4/3", "  C  1  ", "4/4", "whole "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        const Read read = Convert(c.rhythm, c.notes);
        EXPECT_EQ(read.time, c.time);
        EXPECT_EQ(read.notes, c.written);
        const std::string time = read.time;
        const int beats = std::stoi(time.substr(0, time.find('/')));
        const int beatType = std::stoi(time.substr(time.find('/') + 1));
        // Multiplied out before dividing, because beats / beatType alone would be 0 in whole
        // numbers for 3/4. With 3/4 the sum must be three times the divisions. The last measure is
        // checked as well, so its padding rests have to add up.
        for (int sum : read.measureDivisions) EXPECT_EQ(sum, read.divisions * 4 * beats / beatType);
    }
}

// Where each part's notes start, as the score says: in ms at its tempo,
// for every <note> that is struck (not a rest, not a tie's continuation).
std::map<std::string, std::vector<double>> StruckNotes(const std::string& xml, int* parts = nullptr) {
    // An entry appears only when a note is struck, so a part of nothing but rests is missing from
    // the map.
    std::map<std::string, std::vector<double>> struck;
    QXmlStreamReader in(QString::fromStdString(xml));
    std::string part;
    double msPerDivision = 0, at = 0;
    int divisions = 0, partCount = 0;
    bool rest = false, tieStop = false, chord = false;
    int duration = 0;
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement()) {
            if (in.name() == u"part") {
                part = in.attributes().value("id").toString().toStdString();
                // Each part starts again at time 0. The tempo is not reset, so one given in the
                // first part also serves the later ones, provided they use the same divisions.
                at = 0;
                ++partCount;
            } else if (in.name() == u"divisions") {
                divisions = in.readElementText().toInt();
            } else if (in.name() == u"sound" && in.attributes().hasAttribute("tempo")) {
                // Needs <divisions> to have come before. At 222.222 quarters a minute a quarter
                // lasts 270 ms, so with 2 divisions one of them is 135 ms.
                msPerDivision = 60000.0 / in.attributes().value("tempo").toDouble() / divisions;
            } else if (in.name() == u"note") {
                rest = tieStop = chord = false;
                duration = 0;
            } else if (in.name() == u"rest") {
                rest = true;
            } else if (in.name() == u"chord") {
                chord = true;
            } else if (in.name() == u"tie" && in.attributes().value("type") == u"stop") {
                tieStop = true;
            } else if (in.name() == u"duration") {
                duration = in.readElementText().toInt();
            }
        } else if (in.isEndElement() && in.name() == u"note") {
            // A chord note sounds together with the one before it, but the line that adds the
            // duration would move the time on for it too. The positions hold only while the writer
            // makes no chords.
            EXPECT_FALSE(chord);
            // Turns the whole distance from the part's start into ms at the latest tempo, which is
            // right only for a score with a single tempo. Rests and tie continuations add no start
            // but still take up time below.
            if (!rest && !tieStop) struck[part].push_back(at * msPerDivision);
            at += duration;
        }
    }
    EXPECT_FALSE(in.hasError()) << in.errorString().toStdString();
    if (parts) *parts = partCount;
    return struck;
}

// Every note starts where the song plays it, also when headers read the
// tracks at different speeds: the score keeps one tempo and gives each note
// the value that lasts as long as the song plays it.
TEST(MusicXml, EveryNoteStartsWhenTheSongPlaysIt) {
    const std::string eighths = "  C  8    D  8    E  8    F  8    G  8    A  8    B  8  > C  8  \n";
    // A quarter lasts 1350 / speed ms, so an eighth is 135 ms at speed 5, 67.5 ms at speed 10 and
    // 225 ms at speed 3. Against a quarter of 270 ms, the eighths at speed 3 last 5/6 of it, which
    // no plain note value gives.
    const struct {
        const char* name;
        std::string song;
    } cases[] = {
        {"one speed", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n" + eighths + "@2 V:0\n  C  4    D  2. \n"},
        {"the second track twice as fast",
         "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n" + eighths + "{\nRhythm:4/4\nSpeed:10\n}\n@2 V:0\n" + eighths},
        {"the second track at three fifths",
         "{\nRhythm:3/4\nSpeed:5\n}\n@1 V:0\n" + eighths + "{\nRhythm:3/4\nSpeed:3\n}\n@2 V:0\n" + eighths},
        {"a speed change halfway", "{\nRhythm:4/4\nSpeed:4\n}\n@1 V:0\n" + eighths + "{\nRhythm:4/4\nSpeed:6\n}\n" +
                                       eighths + "@3 V:0\n" + eighths},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = std::make_unique<Song>(ReadSong(c.song, DefaultVolume));
        SongState window;
        window.Apply(*store, true);
        MusicXmlScore score;
        score.BeatsPerBar = window.BeatsPerBar;
        score.BeatUnit = window.BeatUnit;
        score.Written.fill(true);
        const std::string xml = WriteMusicXml(*store, score);
        const auto struck = StruckNotes(xml);
        for (int t = 0; t < TrackCount; ++t) {
            const Track& track = store->Tracks[t];
            // Every track is marked as written, but one without events strikes nothing and so has
            // no entry to look up.
            if (track.EventCount() == 0) continue;
            const std::string part = "P" + std::to_string(t + 1);
            ASSERT_TRUE(struck.count(part)) << part;
            const std::vector<double>& starts = struck.at(part);
            // Events come in pairs, a start and its end, so half their number is the number of
            // notes. This holds because these songs have no rests or ties: either would take a
            // pair without being struck. Stopping here also keeps the index below in range.
            ASSERT_EQ(starts.size(), static_cast<std::size_t>(track.EventCount() / 2)) << part;
            for (int i = 0; i < track.EventCount(); i += 2)
                EXPECT_NEAR(starts[i / 2], track.Events[i].StartTime, 1e-3) << part << " note " << i / 2;
        }
        // Reads P1 only, so the bar lengths are checked for the first track's part.
        const Read read = ReadScore(xml);
        const int beats = std::stoi(read.time.substr(0, read.time.find('/')));
        const int beatType = std::stoi(read.time.substr(read.time.find('/') + 1));
        for (int sum : read.measureDivisions) EXPECT_EQ(sum, read.divisions * 4 * beats / beatType);
    }
}

// A score needs a part: a song with nothing to write is one measure of rest.
TEST(MusicXml, ASongWithoutNotesIsOneMeasureOfRest) {
    // The first song has no events in any track. The second has a note, but in a track that is not
    // written, so that note must not reach the score; the flags left out of its list are false.
    const struct {
        std::string song;
        std::array<bool, TrackCount> written;
        const char* part;  // named after the first track written
    } cases[] = {
        {"{\nRhythm:3/4\nSpeed:5\n}\n", {true, true, true, true, true, true, true, true, true}, "P1"},
        {"{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4  \n", {false, false, true}, "P3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song);
        const auto store = std::make_unique<Song>(ReadSong(c.song, DefaultVolume));
        SongState window;
        window.Apply(*store, true);
        MusicXmlScore score;
        score.BeatsPerBar = window.BeatsPerBar;
        score.BeatUnit = window.BeatUnit;
        score.Written = c.written;
        const std::string xml = WriteMusicXml(*store, score);
        int parts = 0;
        EXPECT_TRUE(StruckNotes(xml, &parts).empty());
        EXPECT_EQ(parts, 1);
        EXPECT_NE(xml.find(std::string("<score-part id=\"") + c.part + "\""), std::string::npos) << xml;
        // The part has to be named here, since the default P1 would find nothing in the second
        // case.
        const Read read = ReadScore(xml, c.part);
        ASSERT_EQ(read.measureDivisions.size(), 1u) << xml;
        const int beats = std::stoi(read.time.substr(0, read.time.find('/')));
        const int beatType = std::stoi(read.time.substr(read.time.find('/') + 1));
        EXPECT_EQ(read.measureDivisions[0], read.divisions * 4 * beats / beatType);
        EXPECT_NE(read.notes.find("r "), std::string::npos) << read.notes;
    }
}

// A note value n is a whole note divided by n, so a whole note must split evenly by 3, 5, 7, 11,
// 13, 17 and 19. These are all primes, and their product is 4849845, well over 1048576.
TEST(MusicXml, ValuesItCannotWriteAreRefusedWithAMessage) {
    // Many odd note numbers: their common multiple passes 2^20 ticks.
    const Song song = ReadSong(
        "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  3    C  5    C  7    C 11    C 13    C 17    C 19  \n", DefaultVolume);
    MusicXmlScore score;
    score.Written[0] = true;
    try {
        WriteMusicXml(song, score);
        // Reached only if the writer returns normally. An exception of another type passes the
        // handler below and fails the test through the framework.
        ADD_FAILURE() << "written";
    } catch (const BrimoletError& e) {
        // Compares the whole text, so a change to the writer's wording has to be made here too.
        EXPECT_STREQ(e.what(), "The song's note values are too many different ones to write as notes");
    }
}

}  // namespace
}  // namespace brimolet
