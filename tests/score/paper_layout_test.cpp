// The score laid out for paper, read back from its page items: bar lines at
// the time signature, split notes tied, ledger lines, accidentals, systems
// within the margins and stacked on numbered pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "score/PaperPainter.h"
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
        return PaperSongOf(song_, state_.Name, state_.BeatsPerBar, state_.BeatUnit, names_, played_, song_.Key);
    }
    PaperScore LayOut(PaperSize size = PaperSize::A4) const {
        return LayOutPaper(Song(), size);
    }

private:
    brimolet::Song song_;
    SongState state_;
    std::array<std::string, TrackCount> names_;
    std::array<bool, TrackCount> played_{};
};

// A one-track song; in C major unless `key` names another (or is empty:
// the key its pitches imply).
std::string SongOf(const std::string& rhythm, const std::string& tokens, const std::string& name = "Tune",
                   const std::string& key = "C") {
    return "{\nName: " + name + "\nRhythm: " + rhythm + "\nSpeed: 5\n" + (key.empty() ? "" : "Key: " + key + "\n") +
           "}\n@1 V:0\n" + tokens + "\n";
}

// A token of the format: 8 characters, octave marks, name, the value's
// number right-aligned in two columns, its dot, a blank, the tie mark.
std::string Token(const std::string& name, const std::string& value, const std::string& octave = "  ", char tie = ' ') {
    std::string number = value;
    const bool dotted = !number.empty() && number.back() == '.';
    if (dotted) number.pop_back();
    std::string t = octave + name + (name.size() == 1 ? " " : "") + (number.size() == 1 ? " " : "") + number +
                    (dotted ? "." : " ");
    t.resize(7, ' ');
    return t + tie;
}

std::vector<PaperLine> LinesOf(const PaperPage& page, LineKind kind) {
    std::vector<PaperLine> lines;
    for (const PaperLine& l : page.Lines)
        if (l.Kind == kind) lines.push_back(l);
    return lines;
}

// The notes (no rests) of a track, in order.
std::vector<PaperNote> NotesOf(const PaperScore& score, int track) {
    std::vector<PaperNote> notes;
    for (const PaperPage& page : score.Pages)
        for (const PaperNote& n : page.Notes)
            if (n.Track == track && !n.Rest) notes.push_back(n);
    return notes;
}

// Single bar lines of a one-system page, left to right (the final double
// line ends the song and is not counted).
std::vector<double> BarLineXs(const PaperScore& score) {
    std::vector<double> xs;
    const std::vector<PaperLine> bars = LinesOf(score.Pages.at(0), LineKind::Bar);
    const double finalBar = std::max_element(bars.begin(), bars.end(), [](const PaperLine& a, const PaperLine& b) {
                                return a.From.X < b.From.X;
                            })->From.X;
    for (const PaperLine& l : bars)
        if (l.From.X < finalBar - 2 * score.StaffSpace) xs.push_back(l.From.X);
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
        // Twelve triplet eighths make a whole: three per quarter beat of 1/4.
        {"1/4", {"12", "12", "12", "12", "12", "12"}, "000111"},
        {"3/8", {"8.", "16", "8", "8", "4"}, "00011"},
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
            const auto before = std::count_if(bars.begin(), bars.end(), [&](double x) { return x < notes[i].At.X; });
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
    EXPECT_GT(bars[0], notes[1].At.X);
    EXPECT_LT(bars[0], notes[2].At.X);
    // The tie runs from the first part to the second, over the bar line.
    const auto& shapes = score.Pages[0].Shapes;
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const PaperShape& s) {
        const Path::Bounds box = s.Outline.Box();
        return s.Kind == ShapeKind::Tie && box.Left > notes[1].At.X && box.Right < notes[2].At.X + 0.1 &&
               box.Right > box.Left;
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
        // Below A3 the bass clef takes the track: G3 in its top space.
        {Token("G", "4", "< "), 7, 0},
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
            const double lines = (l.From.Y - staff.Top) / score.StaffSpace;
            EXPECT_NEAR(lines, std::round(lines), 1e-9);
            EXPECT_TRUE(lines < -0.5 || lines > 4.5) << lines;
            EXPECT_LT(l.From.X, notes[0].At.X);
            EXPECT_GT(l.To.X, notes[0].At.X + score.StaffSpace);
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

// The sharps drawn just before a note's head, on its line or space.
int SharpsBefore(const PaperScore& score, const PaperNote& note) {
    int sharps = 0;
    for (const PaperPage& page : score.Pages)
        for (const PaperGlyph& g : page.Glyphs)
            sharps += g.Symbol == MusicSymbol::Sharp && std::abs(g.At.Y - note.At.Y) < 0.1 &&
                      g.At.X < note.At.X && g.At.X > note.At.X - 3 * score.StaffSpace;
    return sharps;
}

TEST(PaperLayout, ANoteTiedOverTheBarLineKeepsItsAccidentalToItsFirstPart) {
    // 3/4: the second F# half note starts on beat 3 and goes on in bar 2.
    const PaperScore score = PaperSongFixture(SongOf("3/4", Token("F#", "2") + Token("F#", "2"))).LayOut();
    const std::vector<PaperNote> notes = NotesOf(score, 0);
    ASSERT_EQ(notes.size(), 3u);  // F#2, then F#4 tied to F#4 over the bar line
    EXPECT_TRUE(notes[1].TiedOn);
    EXPECT_EQ(SharpsBefore(score, notes[0]), 1);
    EXPECT_EQ(SharpsBefore(score, notes[1]), 0);  // the sharp holds in its bar
    EXPECT_EQ(SharpsBefore(score, notes[2]), 0);  // the tie carries it over
}

std::size_t GlyphCount(const PaperScore& score, MusicSymbol symbol) {
    std::size_t n = 0;
    for (const PaperPage& page : score.Pages)
        for (const PaperGlyph& g : page.Glyphs) n += g.Symbol == symbol;
    return n;
}

std::size_t ShapeCount(const PaperScore& score, ShapeKind kind) {
    std::size_t n = 0;
    for (const PaperPage& page : score.Pages)
        for (const PaperShape& shape : page.Shapes) n += shape.Kind == kind;
    return n;
}

TEST(PaperLayout, EighthsAreBeamedByTheBeatAndLoneOnesFlagged) {
    struct Case {
        std::string rhythm, values;  // one note C D E ... per value
        std::size_t beams, flags;
    };
    const Case cases[] = {
        {"4/4", "8 8 8 8 8 8 8 8", 2, 0},  // by the half bar
        {"3/4", "8 8 8 8 8 8", 3, 0},      // by the quarter
        {"2/4", "8 8 4 8 8 4", 2, 0},
        {"6/8", "8 8 8 8 8 8", 2, 0},      // by the dotted quarter
        {"4/4", "8 4. 4 4", 0, 1},         // alone in its beat: a flag
        {"4/4", "4 4 4 4", 0, 0},
    };
    const char* names[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rhythm + " " + c.values);
        std::string tokens;
        std::size_t i = 0;
        for (std::size_t from = 0; from < c.values.size(); ++i) {
            const std::size_t to = std::min(c.values.find(' ', from), c.values.size());
            tokens += Token(names[i % 7], c.values.substr(from, to - from));
            from = to + 1;
        }
        const PaperScore score = PaperSongFixture(SongOf(c.rhythm, tokens)).LayOut();
        EXPECT_EQ(ShapeCount(score, ShapeKind::Beam), c.beams);
        EXPECT_EQ(GlyphCount(score, MusicSymbol::FlagUp8) + GlyphCount(score, MusicSymbol::FlagDown8), c.flags);
        // One stem per note (and the tempo mark's note).
        EXPECT_EQ(LinesOf(score.Pages[0], LineKind::Stem).size(), i + 1);
    }
}

TEST(PaperLayout, TheKeyStandsOnEverySystemAndSpellsTheNotes) {
    // F major: one flat on every staff of every system; B flat needs no
    // sign, B natural a natural, and no note is written as A sharp.
    std::string tokens;
    for (int bar = 0; bar < 40; ++bar)
        tokens += Token("F", "4") + Token("A#", "4") + Token("C", "4", "> ") + (bar % 4 == 3 ? Token("B", "4") : Token("A", "4"));
    const PaperScore score = PaperSongFixture(SongOf("4/4", tokens, "In F", "F")).LayOut();
    std::size_t staves = 0;
    for (const PaperPage& page : score.Pages) staves += page.Staves.size();
    ASSERT_GT(staves, 3u);
    EXPECT_EQ(GlyphCount(score, MusicSymbol::Flat), staves);
    EXPECT_EQ(GlyphCount(score, MusicSymbol::Sharp), 0u);
    EXPECT_EQ(GlyphCount(score, MusicSymbol::Natural), 10u);  // the B of every fourth bar
    // The same notes without a key: the pitches imply F.
    const PaperScore found = PaperSongFixture(SongOf("4/4", tokens, "In F", "")).LayOut();
    EXPECT_EQ(GlyphCount(found, MusicSymbol::Flat), staves);
    EXPECT_EQ(GlyphCount(found, MusicSymbol::Sharp), 0u);
}

TEST(PaperLayout, ATupletIsOneGroupWithItsNumber) {
    // Triplet eighths in 2/4: a group of three to a beat, one beam over
    // each group and a 3 with it (no bracket: the beam shows the group).
    std::string tokens;
    for (const char* n : {"C", "D", "E", "F", "G", "A"}) tokens += Token(n, "12");
    const PaperScore score = PaperSongFixture(SongOf("2/4", tokens)).LayOut();
    std::size_t threes = 0;
    for (const PaperGlyph& g : score.Pages[0].Glyphs) threes += g.Symbol == DigitSymbol(3) && g.Em < 20;
    EXPECT_EQ(threes, 2u);
    EXPECT_EQ(ShapeCount(score, ShapeKind::Beam), 2u);
    EXPECT_EQ(LinesOf(score.Pages[0], LineKind::TupletBracket).size(), 0u);
    // A rest among them: the beam no longer shows the group, a bracket does.
    const PaperScore broken = PaperSongFixture(SongOf("2/4", Token("C", "12") + Token("R", "12") + Token("E", "12") +
                                                                 Token("F", "4")))
                                  .LayOut();
    std::size_t brokenThrees = 0;
    for (const PaperGlyph& g : broken.Pages[0].Glyphs) brokenThrees += g.Symbol == DigitSymbol(3) && g.Em < 20;
    EXPECT_EQ(brokenThrees, 1u);
    EXPECT_EQ(LinesOf(broken.Pages[0], LineKind::TupletBracket).size(), 4u);  // two arms and two hooks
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
        // In whole points, as the PDF's page box has them.
        EXPECT_EQ(score.Width, size == PaperSize::A4 ? 595 : 612);
        EXPECT_EQ(score.Height, size == PaperSize::A4 ? 842 : 792);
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
                EXPECT_LE(staff.Right, score.Width - 30);
                EXPECT_GE(staff.Top, 30);
                EXPECT_LE(staff.Top + 4 * score.StaffSpace, score.Height - 30);
                if (s > 0) {
                    EXPECT_GT(staff.Top, pg.Staves[s - 1].Top + 8 * score.StaffSpace);
                }
            }
            for (const PaperNote& n : pg.Notes) {
                EXPECT_GT(n.At.X, 0);
                EXPECT_LT(n.At.X, score.Width - 30);
            }
            std::vector<std::string> numbers, titles;
            for (const PaperText& t : pg.Texts) {
                if (t.Role == TextRole::PageNumber) numbers.push_back(t.Text);
                if (t.Role == TextRole::Title) titles.push_back(t.Text);
            }
            EXPECT_EQ(numbers,
                      std::vector<std::string>{"Page " + std::to_string(p + 1) + " of " + std::to_string(score.Pages.size())});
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

TEST(PaperLayout, PagesKeepWhatStavesHoldAboveAndBelowInsideTheMargins) {
    // One to three tracks whose notes stand far above (the first) and below
    // (the others) their staves, over several pages of either paper: every
    // page break must leave room for what the next system holds.
    std::string high, low;
    for (int bar = 0; bar < 150; ++bar)
        for (const char* n : {"G", "E", "B", "D"}) {
            high += Token(n, "4", ">>");
            low += Token(n, "4", "<<");
        }
    for (int tracks = 1; tracks <= 3; ++tracks) {
        std::string song = "{\nName: Reach\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n" + high + "\n";
        for (int t = 2; t <= tracks; ++t) song += "@" + std::to_string(t) + " V:0\n" + low + "\n";
        for (const PaperSize size : {PaperSize::A4, PaperSize::Letter}) {
            SCOPED_TRACE(std::to_string(tracks) + (size == PaperSize::A4 ? " A4" : " Letter"));
            const PaperScore score = PaperSongFixture(song).LayOut(size);
            ASSERT_GT(score.Pages.size(), 1u);
            for (std::size_t p = 0; p < score.Pages.size(); ++p) {
                SCOPED_TRACE(p);
                const PaperPage& page = score.Pages[p];
                double top = score.Height, bottom = 0;
                for (const PaperGlyph& g : page.Glyphs) {
                    const GlyphBox& box = Glyph(g.Symbol).Box;
                    top = std::min(top, g.At.Y + box.Top * g.Em / 1000);
                    bottom = std::max(bottom, g.At.Y + box.Bottom * g.Em / 1000);
                }
                for (const PaperLine& l : page.Lines) {
                    top = std::min({top, l.From.Y, l.To.Y});
                    bottom = std::max({bottom, l.From.Y, l.To.Y});
                }
                // Margins of at least 12 mm above and 18 mm below (34 and 51 pt).
                EXPECT_GE(top, 34.0);
                EXPECT_LE(bottom, score.Height - 51.0);
            }
        }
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

std::vector<std::string> TextsOf(const PaperScore& score, TextRole role) {
    std::vector<std::string> texts;
    for (const PaperPage& page : score.Pages)
        for (const PaperText& t : page.Texts)
            if (t.Role == role) texts.push_back(t.Text);
    return texts;
}

TEST(PaperLayout, TheFirstPageShowsTitleTempoAndTimeSignature) {
    struct Case {
        std::string song;
        std::vector<std::string> tempos;
    };
    const std::string bars = Token("C", "4") + Token("D", "4") + Token("E", "4");
    const Case cases[] = {
        // A quarter lasts 1350 / speed ms: 222.2 per minute at speed 5, 400 at 9.
        {SongOf("3/4", bars, "A Tune"), {"\u2248 222"}},
        {"{\nName: A Tune\nRhythm: 3/4\nSpeed: 9\n}\n@1 V:0\n" + bars + "\n", {"= 400"}},
        {"{\nName: A Tune\nRhythm: 3/4\nSpeed: 4\n}\n@1 V:0\n" + bars + "\n", {"\u2248 178"}},
        // A header after a track line changes the speed of the notes after
        // it: the score keeps the first tempo and writes those notes at the
        // values that last as long in it.
        {"{\nName: A Tune\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n" + bars +
             "\n{\nName: A Tune\nRhythm: 3/4\nSpeed: 10\n}\n" + bars + "\n",
         {"\u2248 222"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        const PaperScore score = PaperSongFixture(c.song).LayOut();
        EXPECT_EQ(TextsOf(score, TextRole::Title), std::vector<std::string>{"A Tune"});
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
    EXPECT_EQ(TextsOf(longer, TextRole::TrackName), (std::vector<std::string>{"High", "Low"}));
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

// The glyph table written at build time against the installed font as Qt
// reads it: each symbol's code point, advance and outline box.
TEST(PaperGlyphs, TheTableHoldsTheInstalledFontsSymbols) {
    QString path;
    for (const QString& version : QDir("/usr/share/lilypond").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists("/usr/share/lilypond/" + version + "/fonts/otf/emmentaler-20.otf"))
            path = "/usr/share/lilypond/" + version + "/fonts/otf/emmentaler-20.otf";
    ASSERT_FALSE(path.isEmpty()) << "lilypond-fonts is not installed";
    const QRawFont font(path, 1000.0);
    ASSERT_TRUE(font.isValid());
    struct Case {
        MusicSymbol symbol;
        char32_t code;
    };
    const Case cases[] = {{MusicSymbol::WholeHead, 0xE0E8},  {MusicSymbol::BlackHead, 0xE0EA},
                          {MusicSymbol::FlagDown16, 0xE0DB}, {MusicSymbol::QuarterRest, 0xE008},
                          {MusicSymbol::Sharp, 0xE013},      {MusicSymbol::Flat, 0xE027},
                          {MusicSymbol::TrebleClef, 0xE085}, {MusicSymbol::BassClef, 0xE083},
                          {MusicSymbol::Digit0, U'0'},       {DigitSymbol(7), U'7'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::size_t(c.symbol));
        const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&c.code, 1));
        ASSERT_EQ(glyphs.size(), 1);
        const QRectF box = font.pathForGlyph(glyphs[0]).boundingRect();
        const GlyphOutline& table = Glyph(c.symbol);
        EXPECT_NEAR(table.Advance, font.advancesForGlyphIndexes(glyphs).value(0).x(), 0.5);
        // The table's box holds the curves' control points, Qt's only the curves.
        EXPECT_NEAR(table.Box.Left, box.left(), 3);
        EXPECT_NEAR(table.Box.Right, box.right(), 3);
        EXPECT_LE(table.Box.Top, box.top() + 0.1);
        EXPECT_GE(table.Box.Bottom, box.bottom() - 0.1);
        EXPECT_NEAR(table.Box.Top, box.top(), 0.1 * box.height() + 3);
        const Path::Bounds parsed = OutlineOf(c.symbol).Box();
        EXPECT_NEAR(parsed.Left, table.Box.Left, 0.1);
        EXPECT_NEAR(parsed.Bottom, table.Box.Bottom, 0.1);
    }
    // The text font's widths, against Qt's for the font the PDF draws with
    // (which also kerns pairs such as "Wa": a few per cent).
    QFont text(QStringLiteral("DejaVu Serif"));
    text.setPixelSize(100);
    for (const bool bold : {false, true}) {
        text.setBold(bold);
        for (const char* sample : {"Page 1 of 12", "Track 9", "W\xc3\xa4ltz"}) {
            SCOPED_TRACE(sample);
            const double qt = QFontMetricsF(text).horizontalAdvance(QString::fromUtf8(sample));
            EXPECT_NEAR(TextWidth(sample, 100, bold), qt, 0.04 * qt);
        }
    }
}

}  // namespace
}  // namespace brimolet
