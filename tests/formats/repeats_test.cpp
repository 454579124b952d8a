// The order in which a score's bars sound: repeats, endings and the jumps
// (D.C., D.S., To Coda, Fine) played out as MuseScore 3 plays them, and the
// jumps that cannot be taken said.
#include "formats/Repeats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "formats/Melody.h"

namespace brimolet {
namespace {

using ::testing::ElementsAre;

// Bars written as words, their marks joined by '+': |: and :| (:|3 three
// times), [1 an ending ([1,2 for two passes; [1] one that ends there), S
// and C a segno and a coda before the bar (S=a one named a), T a To Coda,
// F a Fine, DC and DS a plain jump, DCf / DSf al Fine, DCc / DSc al Coda,
// DC? / DS? one that plays to the Fine or the To Coda (DS=a to segno a);
// x a plain bar.
std::vector<BarMarks> Bars(const std::string& text) {
    std::vector<BarMarks> bars;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        BarMarks& bar = bars.emplace_back();
        std::istringstream marks(word);
        for (std::string mark; std::getline(marks, mark, '+');) {
            JumpMarks& jumps = bar.Jumps;
            const std::size_t equals = mark.find('=');
            const std::string name = equals == std::string::npos ? "" : mark.substr(equals + 1);
            mark = mark.substr(0, equals);
            if (mark == "|:") bar.StartRepeat = true;
            else if (mark.starts_with(":|")) bar.EndRepeat = mark.size() > 2 ? std::stoi(mark.substr(2)) : 2;
            else if (mark.starts_with("[")) {
                bar.EndsEnding = mark.ends_with("]");
                std::istringstream passes(mark.substr(1, mark.size() - 1 - bar.EndsEnding));
                for (std::string pass; std::getline(passes, pass, ',');) bar.Endings.push_back(std::stoi(pass));
            } else if (mark == "S") jumps.Segno = name;
            else if (mark == "C") jumps.Coda = name;
            else if (mark == "T") jumps.ToCoda = name;
            else if (mark == "F") jumps.Fine = true;
            else if (mark.starts_with("DC") || mark.starts_with("DS")) {
                jumps.Jump = mark[1] == 'C' ? JumpTo::Start : JumpTo::Segno;
                jumps.SegnoName = name;
                const char until = mark.size() > 2 ? mark[2] : ' ';
                jumps.Until = until == 'f'   ? JumpUntil::Fine
                              : until == 'c' ? JumpUntil::Coda
                              : until == '?' ? JumpUntil::FineOrCoda
                                             : JumpUntil::End;
            } else {
                EXPECT_EQ(mark, "x") << "a mark the table does not know";
            }
        }
    }
    return bars;
}

// The order as bar numbers from 1, in one string.
std::string Played(const std::vector<BarMarks>& bars, ConversionReport* report = nullptr) {
    std::string played;
    for (const std::size_t bar : PlayOrder(bars, bars.size() * 16, report))
        played += (played.empty() ? "" : " ") + std::to_string(bar + 1);
    return played;
}

TEST(PlayOrder, RepeatsAndEndings) {
    const struct {
        const char* bars;
        const char* played;
    } cases[] = {
        {"x |: :| x", "1 2 3 2 3 4"},
        {"x :| x", "1 2 1 2 3"},  // from the start without a start repeat
        {"|: :|3 x", "1 2 1 2 1 2 3"},
        {"|: [1]+:| [2] x", "1 2 1 3 4"},
        {"|: [1,2]+:|3 [3] x", "1 2 1 2 1 3 4"},
        {"|: :| |: [1]+:| [2]", "1 2 1 2 3 4 3 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Played(Bars(c.bars)), c.played) << c.bars;
}

// What MuseScore 3 plays (its MIDI export of these bars as MusicXML, one
// note a bar): a jump is taken once, after its bar's repeats; from there the
// music plays without repeats, endings as in their last pass, to the end,
// the Fine or the To Coda; on at the coda, repeats are taken again. A later
// jump is taken after an earlier one, each once.
TEST(PlayOrder, JumpsPlayedOutAsMuseScorePlaysThem) {
    const struct {
        const char* bars;
        const char* played;
    } cases[] = {
        {"x |: :| DC", "1 2 3 2 3 4 1 2 3 4"},
        {"x |: :|3 DC", "1 2 3 2 3 2 3 4 1 2 3 4"},
        {"x |: [1]+:| [2] DC", "1 2 3 2 4 5 1 2 4 5"},
        {"|: [1,2]+:|3 [3] DC", "1 2 1 2 1 3 4 1 3 4"},
        {"x |: [1]+:| [2]+:| [3] DC", "1 2 3 2 4 2 5 6 1 2 5 6"},
        {"x F x DCf", "1 2 3 4 1 2"},
        {"x F x DC", "1 2 3 4 1 2 3 4"},  // a plain D.C. plays past the Fine
        {"x T x DCc C x", "1 2 3 4 1 2 5 6"},
        {"x S T DSc C x", "1 2 3 4 2 3 5 6"},
        {"x S T DS C x", "1 2 3 4 2 3 4 5 6"},
        {"x S F x DSf x", "1 2 3 4 5 2 3"},
        {"x S+|: :| T DSc C+|: :| x", "1 2 3 2 3 4 5 2 3 4 6 7 6 7 8"},
        {"x |: F :|+DCf x", "1 2 3 4 2 3 4 1 2 3"},
        {"|: F :| DCf", "1 2 3 1 2 3 4 1 2"},
        {"|: [1]+:|+DC [2] x", "1 2 1 3 4"},  // its bar's last pass is another's ending
        {"x F+DCf x", "1 2 1 2"},
        {"x x DCf F x", "1 2 3 1 2 3 4"},
        {"x DC x DC x", "1 2 1 2 3 4 1 2 3 4 5"},
        {"x S DS x DS x", "1 2 3 2 3 4 5 2 3 4 5 6"},
        {"x S DCf F DSf x", "1 2 3 1 2 3 4"},
        {"x DS x S x", "1 2 4 5"},
        {"x F x", "1 2 3"},
        {"x T x C", "1 2 3 4"},
    };
    for (const auto& c : cases) {
        ConversionReport report;
        EXPECT_EQ(Played(Bars(c.bars), &report), c.played) << c.bars;
        EXPECT_THAT(report.Lines(), ElementsAre()) << c.bars;
    }
}

// Where the score does not say how far a jump plays, it stops at the Fine
// or goes to the coda at the To Coda, whichever comes first; names tie a
// D.S. to its segno and a To Coda to its coda.
TEST(PlayOrder, JumpsToTheFineOrTheCodaAndByName) {
    const struct {
        const char* bars;
        const char* played;
    } cases[] = {
        {"x F x DC?", "1 2 3 4 1 2"},
        {"x S T DS? C x", "1 2 3 4 2 3 5 6"},
        {"x T F DC? C x", "1 2 3 4 1 2 5 6"},
        {"S=a x S=b DS=b x", "1 2 3 4 3 4 5"},
        {"S=a x S=b DS=c x", "1 2 3 4 1 2 3 4 5"},  // no segno c: the first
        {"x S T=b DSc C=a x C=b x", "1 2 3 4 2 3 7 8"},
        {"x S T DSc C=a x C=b x", "1 2 3 4 2 3 5 6 7 8"},  // unnamed: the next coda
    };
    for (const auto& c : cases) EXPECT_EQ(Played(Bars(c.bars)), c.played) << c.bars;
}

TEST(PlayOrder, AJumpWithoutItsMarksIsNotTakenAndSaid) {
    const struct {
        const char* bars;
        const char* played;
        std::vector<std::string> lines;
    } cases[] = {
        {"x x DS x", "1 2 3 4", {"D.S. in bar 3 not played out: the score has no segno"}},
        {"x DS x DSf F", "1 2 3 4 5", {"D.S. al Fine in bar 4 not played out: the score has no segno",
                                       "D.S. in bar 2 not played out: the score has no segno"}},
        {"x x DCf x", "1 2 3 4", {"D.C. al Fine in bar 3 not played out: the score has no Fine"}},
        {"x S x DSc C x", "1 2 3 4 5 6", {"D.S. al Coda in bar 4 not played out: the score has no To Coda and coda"}},
        {"x S T DSc x x", "1 2 3 4 5 6", {"D.S. al Coda in bar 4 not played out: the score has no To Coda and coda"}},
        {"x S T DS? x x", "1 2 3 4 2 3 4 5 6", {"To Coda in bar 3 not played out: the score has no coda"}},
        {"x DS DS DS DS DS", "1 2 3 4 5 6",
         {"D.S. in bars 2, 3, 4, 5, ... not played out: the score has no segno"}},
    };
    for (const auto& c : cases) {
        ConversionReport report;
        EXPECT_EQ(Played(Bars(c.bars), &report), c.played) << c.bars;
        EXPECT_EQ(report.Lines(), c.lines) << c.bars;
    }
}

// Each jump is taken once, so the order ends; where it would outgrow the
// bound it stops there and says so.
TEST(PlayOrder, JumpsEndAndTheBoundHolds) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += "DC ";
    const std::vector<BarMarks> bars = Bars(many);
    // Bar k's D.C. plays bars 1 to k again; the last pass plays all 200.
    EXPECT_EQ(PlayOrder(bars, 1000000).size(), 200u * 201u / 2u + 200u);
    ConversionReport report;
    EXPECT_EQ(PlayOrder(bars, 3200, &report).size(), 3200u);
    EXPECT_THAT(report.Lines(), ElementsAre("repeats and jumps played out to 3200 bars; the rest left out"));
}

TEST(JumpWords, AsNotationProgramsWriteThem) {
    const struct {
        const char* words;
        JumpTo jump;
        JumpUntil until;
    } jumps[] = {
        {"D.C.", JumpTo::Start, JumpUntil::End},
        {"Da Capo", JumpTo::Start, JumpUntil::End},
        {"D.C. al Fine", JumpTo::Start, JumpUntil::Fine},
        {"d.c. al fine", JumpTo::Start, JumpUntil::Fine},
        {"Da Capo al Coda", JumpTo::Start, JumpUntil::Coda},
        {"D. S.", JumpTo::Segno, JumpUntil::End},
        {"Dal Segno", JumpTo::Segno, JumpUntil::End},
        {"D.S. al Coda\n", JumpTo::Segno, JumpUntil::Coda},
        {"DS al Fine", JumpTo::Segno, JumpUntil::Fine},
    };
    for (const auto& c : jumps) {
        JumpMarks marks;
        EXPECT_TRUE(ReadJumpWords(c.words, marks)) << c.words;
        EXPECT_EQ(marks.Jump, c.jump) << c.words;
        EXPECT_EQ(marks.Until, c.until) << c.words;
    }
    JumpMarks marks;
    EXPECT_TRUE(ReadJumpWords("Fine", marks));
    EXPECT_TRUE(marks.Fine);
    EXPECT_TRUE(ReadJumpWords("To Coda", marks));
    EXPECT_EQ(marks.ToCoda, "");
    EXPECT_EQ(marks.Jump, JumpTo::None);
    for (const char* other : {"After solos, D.C al Coda", "D.C. al Fine (no repeats)", "Coda", "Segno", "Finest",
                              "Swing", "", "D.C. al Fine D.C. al Fine"}) {
        JumpMarks none;
        EXPECT_FALSE(ReadJumpWords(other, none)) << other;
        EXPECT_FALSE(none.Any()) << other;
    }
}

}  // namespace
}  // namespace brimolet
