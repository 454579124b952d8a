// Text set from the installed fonts (fonts-dejavu-core, fonts-droid-fallback):
// each character from the first font that has it, glyphs in display order,
// right-to-left runs reversed, Arabic letters joined, a box for a character
// no font has, and every character found again in the glyphs' texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "paper/ShapedText.h"

namespace brimolet {
namespace {

// The fonts of the style, by their place in DefaultTextFonts().
constexpr int Serif = 0, Sans = 1, Cjk = 2, SerifBold = 3;

std::u32string TextsInOrder(const ShapedText& set) {
    std::u32string all;
    for (const ShapedGlyph& g : set.Glyphs) all += g.Text;
    return all;
}

TEST(ShapedText, EachCharacterComesFromTheFirstFontThatHasIt) {
    TextShaper shaper(DefaultTextFonts());
    struct Case {
        std::u32string text;
        bool bold;
        std::vector<int> fonts;  // of the glyphs, in display order
    };
    const Case cases[] = {
        {U"Пé", false, {Serif, Serif}},
        {U"Πé", true, {SerifBold, SerifBold}},
        {U"漢a", false, {Cjk, Serif}},
        {U"a 漢", false, {Serif, Serif, Cjk}},      // the space stays with the text before it
        {U"\u2603", false, {Sans}},               // a sign only the sans font has
        {U"\U00010000x", false, {ShapedGlyph::NoFont, Serif}},  // no font has Linear B
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const ShapedText set = shaper.Shape(c.text, c.bold);
        std::vector<int> fonts;
        for (const ShapedGlyph& g : set.Glyphs) fonts.push_back(g.Font);
        EXPECT_EQ(fonts, c.fonts);
        EXPECT_EQ(TextsInOrder(set), c.text);
        double sum = 0;
        for (const ShapedGlyph& g : set.Glyphs) sum += g.Advance;
        EXPECT_DOUBLE_EQ(set.Width, sum);
        EXPECT_GT(set.Width, 0);
    }
}

TEST(ShapedText, LatinMatchesTheGlyphTable) {
    // The run-time serif is the table's: the same advances and outlines (the
    // table rounds its curves' control points to whole font units).
    TextShaper shaper(DefaultTextFonts());
    for (const bool bold : {false, true}) {
        const ShapedText set = shaper.Shape(U"Ag", bold);
        ASSERT_EQ(set.Glyphs.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const TextGlyph* table = TextGlyphOf(U"Ag"[i], bold);
            const ShapedGlyph& g = set.Glyphs[i];
            EXPECT_NEAR(shaper.GlyphAdvance(g.Font, g.Id), table->Advance, 0.5);
            const Path ours = ParsePathData(shaper.Outline(g.Font, g.Id)), theirs = ParsePathData(table->PathData);
            ASSERT_EQ(ours.Steps.size(), theirs.Steps.size());
            for (std::size_t k = 0; k < ours.Steps.size(); ++k) {
                EXPECT_EQ(ours.Steps[k].Op, theirs.Steps[k].Op);
                EXPECT_NEAR(ours.Steps[k].P[0].X, theirs.Steps[k].P[0].X, 1.0);
                EXPECT_NEAR(ours.Steps[k].P[0].Y, theirs.Steps[k].P[0].Y, 1.0);
            }
        }
    }
}

TEST(ShapedText, RightToLeftRunsStandInDisplayOrder) {
    TextShaper shaper(DefaultTextFonts());
    struct Case {
        std::u32string text;
        std::u32string display;  // the glyphs' characters from left to right
    };
    const Case cases[] = {
        {U"אבג", U"גבא"},
        {U"אב 12", U"12 בא"},       // a number keeps its own order
        {U"ab אב cd", U"ab בא cd"},  // a Hebrew word inside Latin text
        {U"שיר ישן", U"ןשי ריש"},
    };
    for (const Case& c : cases) {
        const ShapedText set = shaper.Shape(c.text, false);
        EXPECT_EQ(TextsInOrder(set), c.display);
    }
}

TEST(ShapedText, ArabicLettersTakeTheirJoiningForms) {
    TextShaper shaper(DefaultTextFonts());
    // A beh alone, and three in a row: initial, medial and final forms, each
    // a glyph of its own, none the lone letter's.
    const ShapedText alone = shaper.Shape(U"\u0628", false), row = shaper.Shape(U"\u0628\u0628\u0628", false);
    ASSERT_EQ(alone.Glyphs.size(), 1u);
    ASSERT_EQ(row.Glyphs.size(), 3u);
    EXPECT_EQ(alone.Glyphs[0].Font, Sans);
    std::set<unsigned> forms;
    for (const ShapedGlyph& g : row.Glyphs) {
        EXPECT_NE(g.Id, alone.Glyphs[0].Id);
        forms.insert(g.Id);
    }
    EXPECT_EQ(forms.size(), 3u);
}

TEST(ShapedText, ACharacterNoFontHasIsABox) {
    TextShaper shaper(DefaultTextFonts());
    const ShapedText set = shaper.Shape(U"\U00013000", false);
    ASSERT_EQ(set.Glyphs.size(), 1u);
    EXPECT_EQ(set.Glyphs[0].Font, ShapedGlyph::NoFont);
    EXPECT_EQ(set.Glyphs[0].Text, U"\U00013000");
    const Path box = ParsePathData(shaper.Outline(ShapedGlyph::NoFont, set.Glyphs[0].Id));
    EXPECT_EQ(box.Steps.size(), 10u);  // two closed frames of four corners
    // Without any font file, every character is a box.
    TextShaper none({{"/nonexistent/font.ttf", false}});
    const ShapedText boxes = none.Shape(U"ab", false);
    ASSERT_EQ(boxes.Glyphs.size(), 2u);
    EXPECT_EQ(boxes.Glyphs[1].Font, ShapedGlyph::NoFont);
    EXPECT_EQ(TextsInOrder(boxes), U"ab");
}

TEST(ShapedText, AMarkStaysWithItsLetter) {
    TextShaper shaper(DefaultTextFonts());
    // A Hebrew letter with a point: one cluster, the mark placed over or
    // under it (an offset or a glyph of no advance).
    const ShapedText set = shaper.Shape(U"\u05D1\u05BC", false);
    ASSERT_FALSE(set.Glyphs.empty());
    for (const ShapedGlyph& g : set.Glyphs) EXPECT_EQ(g.Font, Sans);
    EXPECT_EQ(TextsInOrder(set), U"\u05D1\u05BC");
}

}  // namespace
}  // namespace brimolet
