// The MusicXML writer on small songs: what each measure holds.
#include "convert/MusicXml.h"

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "song/SongLoader.h"

namespace brimolet {
namespace {

// Each <note> as "type[.][r][ 3:2]" (r: a rest) and its duration, measure by measure
// ("|" between measures), from part P1.
struct Read {
    // Each entry ends in a space, so a bar line reads "quarter | quarter ".
    std::string notes;
    std::string time;  // "beats/beat-type"
    // One sum per measure of the <duration> values in it, rests included, counted in the unit that
    // `divisions` sets.
    std::vector<int> measureDivisions;
    // Parts of a quarter note that a <duration> counts in; 0 until the element has been read.
    int divisions = 0;
};

// Reads the XML in one forward pass. What belongs to a note is gathered from its child elements
// and added to the text when the </note> arrives, since the dot, the rest and the ratio are
// separate elements.
Read ReadScore(const std::string& xml) {
    Read read;
    QXmlStreamReader in(QString::fromStdString(xml));
    std::string type, ratio;
    bool rest = false, dot = false;
    int measure = 0;
    bool inFirstPart = false;
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement()) {
            const QStringView name = in.name();
            // Set again at the start of each part, so the measures of a later part are skipped by
            // the test below.
            if (name == u"part") inFirstPart = in.attributes().value("id") == u"P1";
            if (!inFirstPart) continue;
            if (name == u"measure") {
                if (measure++ > 0) read.notes += "| ";
                read.measureDivisions.push_back(0);
            } else if (name == u"divisions") {
                read.divisions = in.readElementText().toInt();
            } else if (name == u"beats") {
                read.time = in.readElementText().toStdString() + "/";
            } else if (name == u"beat-type") {
                read.time += in.readElementText().toStdString();
            } else if (name == u"note") {
                // Cleared at the start of each note; otherwise a dot or a ratio would carry over
                // to the next note, which has no element that says "no dot".
                type.clear();
                ratio.clear();
                rest = dot = false;
            } else if (name == u"rest") {
                rest = true;
            } else if (name == u"type") {
                type = in.readElementText().toStdString();
            } else if (name == u"dot") {
                dot = true;
            } else if (name == u"actual-notes") {
                // MusicXML puts actual-notes before normal-notes, so this one starts the text and
                // the next one appends: " 3", then " 3:2".
                ratio = " " + in.readElementText().toStdString();
            } else if (name == u"normal-notes") {
                ratio += ":" + in.readElementText().toStdString();
            } else if (name == u"duration") {
                // Needs an open measure: back() on the empty vector would be undefined.
                read.measureDivisions.back() += in.readElementText().toInt();
            }
        } else if (in.isEndElement() && inFirstPart && in.name() == u"note") {
            read.notes += type + (dot ? "." : "") + (rest ? "r" : "") + ratio + " ";
        }
    }
    // A parse error also ends the loop, because atEnd() is then true. Without this check a broken
    // file would pass for a short one.
    EXPECT_FALSE(in.hasError()) << in.errorString().toStdString();
    return read;
}

// Takes only the rhythm and the note line, and wraps them in a song header with one track. Track 0
// alone is marked as written, which is why reading part P1 is enough.
Read Convert(const std::string& rhythm, const std::string& notes) {
    auto store = std::make_unique<TrackStore>();
    SongState window;
    LoadSongBytes("{\nRhythm:" + rhythm + "\nSpeed:5\n}\n@1 V:0\n" + notes, true, DefaultVolume, window, *store);
    MusicXmlScore score;
    // The time signature comes from the loaded song and not from the text, so what the loader
    // makes of "0/4" is tested as well.
    score.BeatsPerBar = window.BeatsPerBar;
    score.BeatUnit = window.BeatUnit;
    score.Written[0] = true;
    return ReadScore(WriteMusicXml(*store, score));
}

TEST(MusicXml, NoteValuesAndTheirMeasures) {
    struct Case {
        const char* rhythm;
        std::string notes;
        const char* time;
        const char* written;
    };
    // In the tie case the 2/4 bar has one quarter left when the half note starts, so the half is
    // split into two quarters, one on each side of the bar line, and E completes the second bar.
    const Case cases[] = {
        {"2/4", "  C  4.   D  8  ", "2/4", "quarter. eighth "},
        // A tie across the bar line: a half from the second beat.
        {"2/4", "  C  4    D  2    E  4  ", "2/4", "quarter quarter | quarter quarter "},
        // Eighth triplets: 3:2 over a quarter; the rest of the bar plain.
        {"2/4", "  C 12    D 12    E 12    F  4  ", "2/4", "eighth 3:2 eighth 3:2 eighth 3:2 quarter "},
        // Fifths: quarter quintuplets over the whole bar.
        {"4/4", "  C  5    D  5    E  5    F  5    G  5  ", "4/4",
         "quarter 5:4 quarter 5:4 quarter 5:4 quarter 5:4 quarter 5:4 "},
        // A dotted half in 3/4 stays one value; padding rests fill the bar.
        {"3/4", "  C  2.   D  4  ", "3/4", "half. | quarter halfr "},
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
        // Each measure must be exactly full. divisions * 4 is a whole note, so with 2 divisions a
        // 3/4 bar holds 2 * 4 * 3 / 4 = 6. Multiplying before dividing keeps the integer result
        // exact.
        for (int sum : read.measureDivisions) EXPECT_EQ(sum, read.divisions * 4 * beats / beatType);
    }
}

// The note values are distinct primes, so their common multiple is their product, 3 * 5 * 7 * 11 *
// 13 * 17 * 19 = 4849845, while 2^20 is 1048576. Without the 19 it would be 255255.
TEST(MusicXml, ValuesItCannotWriteAreRefusedWithAMessage) {
    auto store = std::make_unique<TrackStore>();
    SongState window;
    // Many odd note numbers: their common multiple passes 2^20 ticks.
    LoadSongBytes("{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  3    C  5    C  7    C 11    C 13    C 17    C 19  \n",
                  true, DefaultVolume, window, *store);
    MusicXmlScore score;
    score.Written[0] = true;
    try {
        WriteMusicXml(*store, score);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and is reported by GoogleTest as a failure.
        ADD_FAILURE() << "written";
    } catch (const BrimoletError& e) {
        EXPECT_STREQ(e.what(), "The song's note values are too many different ones for MusicXML");
    }
}

}  // namespace
}  // namespace brimolet
