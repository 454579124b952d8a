// The score laid out for paper, read back from its page items: bar lines at
// the time signature, split notes tied, ledger lines, accidentals, systems
// within the margins and stacked on numbered pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "score/PaperScore.h"
#include "score/ScoreRenderer.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

// A song read by the reader, as the converter reads one.
class PaperSongFixture {
public:
    // Played: the given tracks, or else those the reader checked.
    explicit PaperSongFixture(const std::string& text, std::optional<std::array<bool, TrackCount>> played = {}) {
        song_ = ReadSong(text, DefaultVolume);
        state_.Apply(song_, true);
        for (int t = 0; t < TrackCount; ++t) {
            names_[t] = state_.TrackNames[t];
            played_[t] = played ? (*played)[t] : state_.Switches[t].Checked;
        }
    }
    PaperSong Song() const {
        return PaperSongOf(song_, state_.Name, state_.BeatsPerBar, state_.BeatUnit, names_, played_);
    }
    PaperScore LayOut(PaperSize size = PaperSize::A4) const {
        return LayOutPaper(Song(), size, MusicFont::Installed());
    }

private:
    brimolet::Song song_;
    SongState state_;
    std::array<std::string, TrackCount> names_;
    std::array<bool, TrackCount> played_{};
};

std::string SongOf(const std::string& rhythm, const std::string& tokens, const std::string& name = "Tune") {
    return "{\nName: " + name + "\nRhythm: " + rhythm + "\nSpeed: 5\n}\n@1 V:0\n" + tokens + "\n";
}

// A token of the format: 8 characters, octave marks, name, blank, value.
std::string Token(const std::string& name, const std::string& value, const std::string& octave = "  ", char tie = ' ') {
    std::string t = octave + name + (name.size() == 1 ? " " : "") + " " + value;
    t.resize(7, ' ');
    return t + tie;
}

std::vector<PaperLine> LinesOf(const PaperPage& page, LineKind kind) {
    std::vector<PaperLine> lines;
    for (const PaperLine& l : page.Lines)
        if (l.Kind == kind) lines.push_back(l);
    return lines;
}

std::vector<PaperNote> NotesOf(const PaperScore& score, int track) {
    std::vector<PaperNote> notes;
    for (const PaperPage& page : score.Pages)
        for (const PaperNote& n : page.Notes)
            if (n.Track == track) notes.push_back(n);
    return notes;
}

// Single bar lines of a one-system page, left to right (the final double
// line ends the song and is not counted).
std::vector<double> BarLineXs(const PaperScore& score) {
    std::vector<double> xs;
    const std::vector<PaperLine> bars = LinesOf(score.Pages.at(0), LineKind::Bar);
    const double finalBar = std::max_element(bars.begin(), bars.end(), [](const PaperLine& a, const PaperLine& b) {
                                return a.From.x() < b.From.x();
                            })->From.x();
    for (const PaperLine& l : bars)
        if (l.From.x() < finalBar - 2 * score.StaffSpace) xs.push_back(l.From.x());
    std::sort(xs.begin(), xs.end());
    return xs;
}

TEST(PaperLayout, BarLinesFollowTheTimeSignature) {
    struct Case {
        std::string rhythm;
        std::vector<std::string> values;  // of notes C, D, E, ... in turn
        std::string bars;                 // the bar each note stands in
    };
    const Case cases[] = {
        {"4/4", {"4", "4", "4", "4", "4", "4"}, "000011"},
        {"3/4", {"4", "4", "4", "4", "4", "4"}, "000111"},
        {"2/4", {"4", "4", "4", "4", "4", "4"}, "001122"},
        {"6/8", {"8", "8", "8", "4.", "8", "4"}, "000011"},
        {"3/8", {"8.", "16", "8", "8", "4"}, "00011"},
        // Twelve triplet eighths make a whole: three per quarter beat of 1/4.
        {"1/4", {"12", "12", "12", "12", "12", "12"}, "000111"},
        // No beat: written as 4/4.
        {"0/4", {"2", "2", "2"}, "001"},
    };
    const char* names[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rhythm);
        std::string tokens;
        for (std::size_t i = 0; i < c.values.size(); ++i) tokens += Token(names[i % 7], c.values[i]);
        const PaperScore score = PaperSongFixture(SongOf(c.rhythm, tokens)).LayOut();
        ASSERT_EQ(score.Pages.size(), 1u);
        const std::vector<PaperNote> notes = NotesOf(score, 0);
        ASSERT_EQ(notes.size(), c.values.size());
        const std::vector<double> bars = BarLineXs(score);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto before = std::count_if(bars.begin(), bars.end(), [&](double x) { return x < notes[i].At.x(); });
            EXPECT_EQ(before, c.bars[i] - '0') << "note " << i;
        }
        EXPECT_EQ(bars.size(), std::size_t(c.bars.back() - '0'));
    }
}

TEST(PaperLayout, ANoteAcrossABarLineIsSplitAndTied) {
    // 3/4: the second half note starts on beat 3 and ends in the next bar.
    const PaperScore score =
        PaperSongFixture(SongOf("3/4", Token("C", "2") + Token("D", "2") + Token("E", "4"))).LayOut();
    const std::vector<PaperNote> notes = NotesOf(score, 0);
    ASSERT_EQ(notes.size(), 4u);  // C, D as a quarter tied to a quarter, E
    EXPECT_EQ(notes[1].Slot, notes[2].Slot);
    EXPECT_EQ(notes[1].Position, notes[2].Position);
    EXPECT_TRUE(notes[1].TiedOn);
    EXPECT_FALSE(notes[2].TiedOn);
    const std::vector<double> bars = BarLineXs(score);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_GT(bars[0], notes[1].At.x());
    EXPECT_LT(bars[0], notes[2].At.x());
    // The tie runs from the first part to the second, over the bar line.
    const auto& shapes = score.Pages[0].Shapes;
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const QPainterPath& s) {
        const QRectF box = s.boundingRect();
        return box.left() > notes[1].At.x() && box.right() < notes[2].At.x() + 0.1 && box.width() > 0;
    }));
}

TEST(PaperLayout, TiesOfTheSongAreDrawnBetweenItsNotes) {
    // "=" ties the first C into the second; the third is struck anew.
    const PaperScore score =
        PaperSongFixture(SongOf("4/4", Token("C", "4", "  ", '=') + Token("C", "4") + Token("C", "2"))).LayOut();
    const std::vector<PaperNote> notes = NotesOf(score, 0);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_TRUE(notes[0].TiedOn);
    EXPECT_FALSE(notes[1].TiedOn);
    EXPECT_EQ(score.Pages[0].Shapes.size(), 1u);  // one staff: no bracket, one tie
}

TEST(PaperLayout, NotesOutsideTheStaffGetLedgerLines) {
    struct Case {
        std::string token;
        int position;  // of the head: 0 the bottom line, 8 the top line
        int ledgers;
    };
    const Case cases[] = {
        {Token("E", "4"), 0, 0},         // E4 on the bottom line
        {Token("D", "4"), -1, 0},        // D4 hangs below it
        {Token("C", "4"), -2, 1},        // middle C
        {Token("A", "4", "> "), 10, 1},  // A5
        {Token("B", "4", "> "), 11, 1},
        {Token("C", "4", ">>"), 12, 2},  // C6
        {Token("G", "4", ">>"), 16, 4},
        {Token("F", "4", "> "), 8, 0},  // F5 on the top line
        // Below middle C the bass clef takes the track: A3 on its top line.
        {Token("A", "4", "< "), 8, 0},
        {Token("E", "4", "<<"), -2, 1},  // E2: below the bass staff
        {Token("C", "4", "<<"), -4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const PaperScore score = PaperSongFixture(SongOf("4/4", c.token)).LayOut();
        const std::vector<PaperNote> notes = NotesOf(score, 0);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].Position, c.position);
        const std::vector<PaperLine> ledgers = LinesOf(score.Pages[0], LineKind::Ledger);
        EXPECT_EQ(int(ledgers.size()), c.ledgers);
        const PaperStaff& staff = score.Pages[0].Staves.at(0);
        for (const PaperLine& l : ledgers) {
            // On the staff's grid of lines, beyond it, across the head.
            const double lines = (l.From.y() - staff.Top) / score.StaffSpace;
            EXPECT_NEAR(lines, std::round(lines), 1e-9);
            EXPECT_TRUE(lines < -0.5 || lines > 4.5) << lines;
            EXPECT_LT(l.From.x(), notes[0].At.x());
            EXPECT_GT(l.To.x(), notes[0].At.x() + score.StaffSpace);
        }
    }
}

TEST(PaperLayout, SharpsHoldToTheEndOfTheirBar) {
    // F# F F# F# | F#: sharp, natural, sharp, nothing; the new bar shows it again.
    const std::string tokens =
        Token("F#", "4") + Token("F", "4") + Token("F#", "4") + Token("F#", "4") + Token("F#", "4");
    const PaperScore score = PaperSongFixture(SongOf("4/4", tokens)).LayOut();
    int sharps = 0, naturals = 0;
    for (const PaperGlyph& g : score.Pages[0].Glyphs) {
        sharps += g.Symbol == MusicSymbol::Sharp;
        naturals += g.Symbol == MusicSymbol::Natural;
    }
    EXPECT_EQ(sharps, 3);
    EXPECT_EQ(naturals, 1);
}

// A song of `bars` bars of quarters in two tracks.
std::string LongSong(int bars, const std::string& name = "Long Tune") {
    std::string one, two;
    for (int bar = 0; bar < bars; ++bar)
        for (const char* n : {"C", "E", "G", "E"}) {
            one += Token(n, "4");
            two += Token(n, "4", "< ");
        }
    return "{\nName: " + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0 N:High\n" + one + "\n@2 V:0 N:Low\n" + two + "\n";
}

TEST(PaperLayout, SystemsWrapToThePageAndStackOnNumberedPages) {
    for (const PaperSize size : {PaperSize::A4, PaperSize::Letter}) {
        const PaperScore score = PaperSongFixture(LongSong(120)).LayOut(size);
        const QSizeF page = score.PageSize;
        // In whole points, as the PDF's page box has them.
        EXPECT_EQ(page, size == PaperSize::A4 ? QSizeF(595, 842) : QSizeF(612, 792));
        ASSERT_GT(score.Pages.size(), 2u);
        std::size_t notes = 0;
        for (std::size_t p = 0; p < score.Pages.size(); ++p) {
            SCOPED_TRACE(p);
            const PaperPage& pg = score.Pages[p];
            notes += pg.Notes.size();
            // Staves come in systems of the two tracks, in track order, one
            // below the other and inside the page.
            ASSERT_FALSE(pg.Staves.empty());
            ASSERT_EQ(pg.Staves.size() % 2, 0u);
            for (std::size_t s = 0; s < pg.Staves.size(); ++s) {
                const PaperStaff& staff = pg.Staves[s];
                EXPECT_EQ(staff.Track, int(s % 2));
                EXPECT_GE(staff.Left, 0);
                EXPECT_LE(staff.Right, page.width() - 30);
                EXPECT_GE(staff.Top, 30);
                EXPECT_LE(staff.Top + 4 * score.StaffSpace, page.height() - 30);
                if (s > 0) {
                    EXPECT_GT(staff.Top, pg.Staves[s - 1].Top + 8 * score.StaffSpace);
                }
            }
            for (const PaperNote& n : pg.Notes) {
                EXPECT_GT(n.At.x(), 0);
                EXPECT_LT(n.At.x(), page.width() - 30);
            }
            std::vector<QString> numbers, titles;
            for (const PaperText& t : pg.Texts) {
                if (t.Role == TextRole::PageNumber) numbers.push_back(t.Text);
                if (t.Role == TextRole::Title) titles.push_back(t.Text);
            }
            EXPECT_EQ(numbers,
                      std::vector<QString>{QStringLiteral("Page %1 of %2").arg(p + 1).arg(score.Pages.size())});
            EXPECT_EQ(titles.size(), p == 0 ? 1u : 0u);
            // Every system is joined at the left by one line through its staves.
            EXPECT_EQ(LinesOf(pg, LineKind::System).size(), pg.Staves.size() / 2);
        }
        EXPECT_EQ(notes, 2u * 120 * 4);  // every note once
        // Systems (but the last) are filled to the right margin alike.
        const PaperPage& first = score.Pages[0];
        EXPECT_NEAR(first.Staves[0].Right, first.Staves[2].Right, 1e-6);
    }
}

TEST(PaperLayout, OnlyPlayedTracksGetStaves) {
    const std::string song =
        "{\nName: Two\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n" + Token("C", "4") + "\n@2 V:0\n" + Token("E", "4") + "\n";
    std::array<bool, TrackCount> second{};
    second[1] = true;
    const PaperScore one = PaperSongFixture(song, second).LayOut();
    ASSERT_EQ(one.Pages[0].Staves.size(), 1u);
    EXPECT_EQ(one.Pages[0].Staves[0].Track, 1);
    EXPECT_EQ(NotesOf(one, 0).size(), 0u);
    const PaperScore both = PaperSongFixture(song).LayOut();
    ASSERT_EQ(both.Pages[0].Staves.size(), 2u);
    // Nothing to play: the title and the page number, no staff.
    const PaperScore none = PaperSongFixture("{\nName: Empty\nRhythm: 4/4\nSpeed: 5\n}\n").LayOut();
    ASSERT_EQ(none.Pages.size(), 1u);
    EXPECT_TRUE(none.Pages[0].Staves.empty());
    EXPECT_EQ(none.Pages[0].Texts.size(), 2u);
}

std::vector<QString> TextsOf(const PaperScore& score, TextRole role) {
    std::vector<QString> texts;
    for (const PaperPage& page : score.Pages)
        for (const PaperText& t : page.Texts)
            if (t.Role == role) texts.push_back(t.Text);
    return texts;
}

TEST(PaperLayout, TheFirstPageShowsTitleTempoAndTimeSignature) {
    struct Case {
        std::string song;
        std::vector<QString> tempos;
    };
    const std::string bars = Token("C", "4") + Token("D", "4") + Token("E", "4");
    const Case cases[] = {
        // A quarter lasts 1350 / speed ms.
        {SongOf("3/4", bars, "A Tune"), {"= 222"}},
        {"{\nName: A Tune\nRhythm: 3/4\nSpeed: 4\n}\n@1 V:0\n" + bars + "\n", {"= 178"}},
        // A header after a track line changes the speed of the notes after it.
        {"{\nName: A Tune\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n" + bars +
             "\n{\nName: A Tune\nRhythm: 3/4\nSpeed: 10\n}\n" + bars + "\n",
         {"= 222", "= 444"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        const PaperScore score = PaperSongFixture(c.song).LayOut();
        EXPECT_EQ(TextsOf(score, TextRole::Title), std::vector<QString>{"A Tune"});
        EXPECT_EQ(TextsOf(score, TextRole::Tempo), c.tempos);
        std::string digits;
        for (const PaperGlyph& g : score.Pages[0].Glyphs)
            if (g.Symbol >= MusicSymbol::Digit0 && g.Symbol <= MusicSymbol::Digit9)
                digits += char('0' + (std::size_t(g.Symbol) - std::size_t(MusicSymbol::Digit0)));
        EXPECT_EQ(digits, "34");
    }
    // The time signature heads the first system only.
    const PaperScore longer = PaperSongFixture(LongSong(40)).LayOut();
    std::size_t digits = 0;
    for (const PaperPage& page : longer.Pages)
        for (const PaperGlyph& g : page.Glyphs)
            digits += g.Symbol >= MusicSymbol::Digit0 && g.Symbol <= MusicSymbol::Digit9;
    EXPECT_EQ(digits, 4u);  // 4 over 4 on each of the two staves
    EXPECT_EQ(TextsOf(longer, TextRole::TrackName), (std::vector<QString>{"High", "Low"}));
}

TEST(PaperLayout, ADurationWithoutAGlyphFailsAsOnTheWindowsScore) {
    const PaperSongFixture song(SongOf("4/4", Token("C", "4") + Token("D", "32")));
    try {
        song.LayOut();
        FAIL() << "laid out";
    } catch (const NoGlyphError& e) {
        EXPECT_EQ(e.Track, 0);
        EXPECT_EQ(e.Slot, 2);
        EXPECT_NE(std::string(e.what()).find("no glyph for the duration '32'"), std::string::npos) << e.what();
    }
}

TEST(PaperLayout, AMissingMusicFontIsNamedWithItsPackage) {
    EXPECT_EQ(FindMusicFont(QString::fromStdString(::testing::TempDir())), QString());
    EXPECT_FALSE(FindMusicFont().isEmpty()) << "lilypond-fonts is not installed";
    EXPECT_THROW(MusicFont(QString::fromStdString(::testing::TempDir()) + "/none.otf"), BrimoletError);
}

}  // namespace
}  // namespace brimolet
