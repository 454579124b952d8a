#include <gtest/gtest.h>

#include "ScoreText.h"

namespace brimolet::notation::test {
namespace {

// The first part of a song of one track, as text.
std::string Written(const std::string& rhythm, const std::string& notes) {
    const Score score = ScoreOfText(Header(rhythm) + notes);
    EXPECT_FALSE(score.Parts.empty());
    return score.Parts.empty() ? "" : PartText(score.Parts[0]);
}

TEST(ScoreTest, NotesFallIntoMeasuresTiedOverBarLines) {
    struct Case {
        const char* rhythm;
        const char* notes;
        const char* written;
    };
    for (const Case& c : {
             Case{"4/4", "  C  4    C  4    C  4    C  4  ", "4 4 4 4"},
             Case{"4/4", "  C  2.   C  2  ", "2. 4~ | 4 r4 r2"},
             Case{"3/4", "  C  2    C  2    C  2  ", "2 4~ | 4 2"},
             Case{"4/4", "  C  1    C  2.   C  8    C  8  ", "1 | 2. 8 8"},
             Case{"4/4", "  C  4.   C  8    C  2  ", "4. 8 2"},
             Case{"2/4", "  C  1  ", "2~ | 2"},
             Case{"6/8", "  C  4.   C  4.   C  2. ", "4. 4. | 2."},
             // A tie written in the song joins the symbols too.
             Case{"4/4", "  C  2 =  C  2    C  1  ", "2~ 2 | 1"},
             Case{"4/4", "  C  4    C  1    C  2.  ", "4 2.~ | 4 2."},
             // A note from off the beat is tied over the middle of 4/4 and
             // over the beats of 6/8; from a beat it stays whole.
             Case{"4/4", "  C  8    C  2.   C  8  ", "8 4.~ 4. 8"},
             Case{"4/4", "  C  4    C  2    C  4  ", "4 2 4"},
             Case{"4/4", "  C  8    C  4    C  8    C  2  ", "8 4 8 2"},
             Case{"6/8", "  C  4    C  4    C  4  ", "4 8~ 8 4"},
             Case{"6/8", "  C  8    C  4    C  4    C  8  ", "8 4 4 8"},
             Case{"6/8", "  C  4.   C  4.  ", "4. 4."},
         }) {
        EXPECT_EQ(Written(c.rhythm, c.notes), c.written) << c.rhythm << " " << c.notes;
    }
}

TEST(ScoreTest, RestsKeepTheMetersDivisions) {
    struct Case {
        const char* rhythm;
        const char* notes;
        const char* written;
    };
    for (const Case& c : {
             Case{"4/4", "  R  1  ", "R"},
             Case{"3/4", "  R  2.   C  4  ", "R | 4 r4 r4"},
             Case{"6/8", "  C  4.   R  4. ", "4. r4."},
             // No rest hides the middle of a 4/4 bar.
             Case{"4/4", "  C  4    R  2.  ", "4 r4 r2"},
             Case{"4/4", "  R  2.   C  4  ", "r2 r4 4"},
             Case{"4/4", "  R  8    C  8    R  2. ", "r8 8 r4 r2"},
             Case{"4/4", "  C 16    R  8.   R  2    C  4  ", "16 r16 r8 r4 r4 4"},
             Case{"2/2", "  R  4    C  4    C  2  ", "r4 4 2"},
             // The song's end is filled up to the bar line.
             Case{"4/4", "  C  4  ", "4 r4 r2"},
             Case{"4/4", "  C  1    C  8  ", "1 | 8 r8 r4 r2"},
             // Rests one after another are one silence.
             Case{"4/4", "  C  1    R  2    R  4    R  4  ", "1 | R"},
             Case{"4/4", "  C  4    R  8    R  8    R  2    C  1  ", "4 r4 r2 | 1"},
             // Notes may cross the middle: only rests keep it.
             Case{"4/4", "  R  4    C  2    R  4  ", "r4 2 r4"},
         }) {
        EXPECT_EQ(Written(c.rhythm, c.notes), c.written) << c.rhythm << " " << c.notes;
    }
}

TEST(ScoreTest, ValuesThatAreNoPowerOfTwoBecomeTuplets) {
    struct Case {
        const char* rhythm;
        const char* notes;
        const char* written;
    };
    for (const Case& c : {
             Case{"4/4", "  C 12    C 12    C 12    C  4    C  2  ", "3(8 8 8) 4 2"},
             Case{"4/4", "  C  6    C  6    C  6    C  2  ", "3(4 4 4) 2"},
             Case{"4/4", "  C  3    C  3    C  3  ", "3(2 2 2)"},
             Case{"4/4", "  C 24    C 24    C 24    C  8    C  4    C  2  ", "3(16 16 16) 8 4 2"},
             Case{"2/4", "  C 20    C 20    C 20    C 20    C 20    C  4  ", "5(16 16 16 16 16) 4"},
             // A triplet quarter that crosses a beat inside its half bar.
             Case{"4/4", "  C 12    C  6    C  4    C  2  ", "3(8 4) 4 2"},
         }) {
        EXPECT_EQ(Written(c.rhythm, c.notes), c.written) << c.rhythm << " " << c.notes;
    }
    const Score score = ScoreOfText(Header("4/4") + "  C 12    C 12    C 12    C  4    C  6    C  6    C  6  ");
    const Measure& m = score.Parts[0].Measures[0];
    ASSERT_EQ(m.Tuplets.size(), 2u);
    EXPECT_EQ(m.Tuplets[0].NormalType, 3);  // three eighths in the time of two
    EXPECT_EQ(m.Tuplets[0].Normal, 2);
    EXPECT_FALSE(m.Tuplets[0].Bracket);  // its beam shows it
    EXPECT_EQ(m.Tuplets[1].NormalType, 2);
    EXPECT_TRUE(m.Tuplets[1].Bracket);  // quarters have no beam
    Fraction total;
    for (const Symbol& s : m.Symbols) total += s.Length;
    EXPECT_EQ(total, Fraction(1));
}

// Beams as the symbol ranges they join.
std::string BeamsOf(const Measure& m) {
    std::string text;
    for (const Beam& b : m.Beams)
        text += "[" + std::to_string(b.First) + "-" + std::to_string(b.Last) + (b.Stem == StemDirection::Up ? "u" : "d") + "]";
    return text;
}

TEST(ScoreTest, BeamsFollowTheBeatGroups) {
    struct Case {
        const char* rhythm;
        const char* notes;
        const char* beams;
    };
    for (const Case& c : {
             // Half-bar groups of plain eighths in 4/4.
             Case{"4/4", "  C  8    D  8    E  8    F  8    G  8    A  8    B  8    C  8  ", "[0-3u][4-7u]"},
             Case{"4/4", "  C  8    D  8    E  4    F  8    G  8    A  4  ", "[0-1u][3-4u]"},
             Case{"4/4", "  C 16    C 16    C 16    C 16    C  8    C  8    C  2  ", "[0-3u][4-5u]"},
             Case{"3/4", "  C  8    C  8    C  8    C  8    C  8    C  8  ", "[0-1u][2-3u][4-5u]"},
             Case{"6/8", "  C  8    C  8    C  8    C  8    C  8    C  8  ", "[0-2u][3-5u]"},
             Case{"2/4", "  C  8    C  8    C  8    C  8  ", "[0-3u]"},
             Case{"4/4", "  C  8.   C 16    C  4    C  2  ", "[0-1u]"},
             // A rest breaks a beam; a lone eighth keeps its flag.
             Case{"4/4", "  C  8    R  8    C  8    C  8    C  8    C  4.  ", "[2-3u]"},
         }) {
        const Score score = ScoreOfText(Header(c.rhythm) + c.notes);
        EXPECT_EQ(BeamsOf(score.Parts[0].Measures[0]), c.beams) << c.rhythm << " " << c.notes;
    }
    // High notes take their stems down, a group as one.
    const Score high = ScoreOfText(Header("4/4") + "> C  8  > E  8    C  4    B  8    C  8    C  4  ");
    const Measure& m = high.Parts[0].Measures[0];
    EXPECT_EQ(BeamsOf(m), "[0-1d][3-4u]");
    for (const Symbol& s : m.Symbols)
        if (s.Beam >= 0) {
            EXPECT_EQ(s.Stem, m.Beams[static_cast<std::size_t>(s.Beam)].Stem);
        }
    EXPECT_EQ(m.Symbols[2].Beam, -1);
    EXPECT_EQ(m.Symbols[2].Stem, StemDirection::Up);  // C4 lies below the middle line
}

TEST(ScoreTest, TheKeyIsFoundAndPitchesSpelledByTheBarsRule) {
    // A tune in F written as this format writes it, with sharps.
    const Score f = ScoreOfText(Header("4/4") +
                                "  F  4    G  4    A  4    A# 4    C  2    A  4    F  4  "
                                "  A# 4    A  4    G  4    E  4    F  1  ");
    EXPECT_TRUE(f.KeyFound);
    EXPECT_EQ(f.Key, (KeySignature{-1, false}));
    const Symbol& bFlat = f.Parts[0].Measures[0].Symbols[3];
    EXPECT_EQ(bFlat.Pitch.StepName(), 'B');
    EXPECT_EQ(bFlat.Pitch.Alter, -1);
    EXPECT_EQ(bFlat.Shown, Accidental::None);  // the signature has it

    // In C: a sharp holds to the end of its bar, a natural cancels it, the
    // next bar needs it again; another octave is another line.
    const Score c = ScoreOfText(Header("4/4", "Key: C\n") +
                                "  C# 4    C# 4    C  4  > C# 4    C# 4    C# 2. ");
    EXPECT_FALSE(c.KeyFound);
    const auto& m0 = c.Parts[0].Measures[0].Symbols;
    const auto& m1 = c.Parts[0].Measures[1].Symbols;
    EXPECT_EQ(m0[0].Shown, Accidental::Sharp);
    EXPECT_EQ(m0[1].Shown, Accidental::None);
    EXPECT_EQ(m0[2].Shown, Accidental::Natural);
    EXPECT_EQ(m0[3].Shown, Accidental::Sharp);
    EXPECT_EQ(m1[0].Shown, Accidental::Sharp);
    EXPECT_EQ(m1[1].Shown, Accidental::None);

    // A note tied over the bar line shows no accidental again.
    const Score tied = ScoreOfText(Header("4/4", "Key: C\n") + "  C  2.   F# 2    F# 4    R  4    R  2  ");
    EXPECT_EQ(tied.Parts[0].Measures[0].Symbols[1].Shown, Accidental::Sharp);
    EXPECT_EQ(tied.Parts[0].Measures[1].Symbols[0].Shown, Accidental::None);
    EXPECT_EQ(tied.Parts[0].Measures[1].Symbols[1].Shown, Accidental::Sharp);
}

TEST(ScoreTest, PartsShareTheirMeasuresAndPointBackAtTheirNotes) {
    const Score score = ScoreOfText(Header("4/4") + "  C  1    C  1  \n@3 V:0\n< C  4    R  4  < E  2  ");
    ASSERT_EQ(score.Parts.size(), 2u);
    EXPECT_EQ(score.Parts[1].Track, 2);
    EXPECT_EQ(PartText(score.Parts[1]), "4 r4 2 | R");
    EXPECT_EQ(score.Parts[1].StaffClef, Clef::Bass);
    EXPECT_EQ(score.Parts[0].StaffClef, Clef::Treble);
    EXPECT_EQ(score.Length, Fraction(2));
    EXPECT_EQ(score.Parts[1].Measures[0].Symbols[2].Source, 2);
    EXPECT_EQ(score.Parts[0].Measures[1].Symbols[0].Source, 1);
    EXPECT_DOUBLE_EQ(score.QuarterMs, 270.0);
}

TEST(ScoreTest, ANoteAtAnotherSpeedLastsAsLongAtTheFirst) {
    // Speed 10 after speed 5: a quarter lasts as long as an eighth did.
    const Score score = ScoreOfText(Header("4/4") + "  C  4  \n{\nRhythm: 4/4\nSpeed: 10\n}\n  C  4    C  4    C  4  ");
    EXPECT_EQ(PartText(score.Parts[0]), "4 8 8 8 r8 r4");
}

}  // namespace
}  // namespace brimolet::notation::test
