// A page's items written as SVG: symbols defined once and placed by <use>,
// lines by width, shapes as paths, text escaped and anchored as aligned.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "paper/MusicGlyphs.h"
#include "paper/SvgWriter.h"

namespace brimolet {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(SvgWriter, WritesThePagesItemsOnce) {
    PaperScore score;
    PageSizeOf(PaperSize::Letter, score.Width, score.Height);
    PaperPage& page = score.Pages.emplace_back();
    page.Glyphs = {{MusicSymbol::BlackHead, {100, 200}, 20},
                   {MusicSymbol::BlackHead, {120.5, 197.5}, 20},
                   {MusicSymbol::Sharp, {90, 200}, 20}};
    page.Lines = {{LineKind::Staff, {50, 180}, {550, 180}, 0.5},
                  {LineKind::Staff, {50, 185}, {550, 185}, 0.5},
                  {LineKind::Stem, {106, 200}, {106, 182.5}, 0.65}};
    page.Shapes.push_back({ShapeKind::Beam, Path::Polygon({{106, 182}, {126, 180}, {126, 182.5}, {106, 184.5}})});
    page.Texts = {{TextRole::Title, "Tom & \"Jerry\" <3", {306, 50}, 18, 0, true},
                  {TextRole::TrackName, "Bass\x01", {40, 190}, 10, -1, false},
                  {TextRole::PageNumber, "Page 1 of 1", {306, 770}, 9, 1, false}};
    const std::string svg = SvgPage(score, 0, "Tom & Jerry", "Score page 1 of 1 of x.svg");

    EXPECT_NE(svg.find("viewBox=\"0 0 612 792\""), std::string::npos);
    // The title and description come first, escaped.
    EXPECT_LT(svg.find("<title>Tom &amp; Jerry</title>"), svg.find("<desc>Score page 1 of 1 of x.svg</desc>"));
    EXPECT_LT(svg.find("<desc>"), svg.find("<defs>"));
    // Two symbols, each defined once with the table's outline, and placed three times.
    EXPECT_EQ(Count(svg, "<path id=\"m"), 2u);
    EXPECT_NE(svg.find(std::string("d=\"") + Glyph(MusicSymbol::Sharp).PathData + "\""), std::string::npos);
    EXPECT_EQ(Count(svg, "<use "), 3u);
    EXPECT_NE(svg.find("translate(120.5 197.5) scale(0.02)"), std::string::npos);
    // Lines gathered by width: the staff lines in one path, the stem in another.
    EXPECT_NE(svg.find("stroke-width=\"0.5\" d=\"M50 180L550 180M50 185L550 185\""), std::string::npos);
    EXPECT_NE(svg.find("stroke-width=\"0.65\" d=\"M106 200L106 182.5\""), std::string::npos);
    EXPECT_NE(svg.find("<path d=\"M106 182L126 180L126 182.5L106 184.5Z\"/>"), std::string::npos);
    // Text: escaped, controls left out, anchored as aligned.
    EXPECT_NE(svg.find("text-anchor=\"middle\" font-weight=\"bold\">Tom &amp; &quot;Jerry&quot; &lt;3</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("font-size=\"10\">Bass</text>"), std::string::npos);
    EXPECT_NE(svg.find("text-anchor=\"end\">Page 1 of 1</text>"), std::string::npos);
    // Nothing but these elements' own markup: every < opens a known element.
    const std::regex element("<(/?)([a-z?]+)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        EXPECT_TRUE(name == "?xml" || name == "svg" || name == "title" || name == "desc" || name == "defs" ||
                    name == "path" || name == "use" || name == "rect" || name == "text")
            << name;
    }
}

TEST(SvgWriter, ANotesHeadNamesItsRecordAndNothingElseDoes) {
    PaperScore score;
    PageSizeOf(PaperSize::A4, score.Width, score.Height);
    PaperPage& page = score.Pages.emplace_back();
    page.Glyphs = {{MusicSymbol::HalfHead, {100, 200}, 20},     // track 3's note in slot 4
                   {MusicSymbol::Sharp, {90, 200}, 20},         // its sharp, at another place
                   {MusicSymbol::Dot, {130, 200}, 20},          // a dot where a rest's record stands
                   {MusicSymbol::QuarterRest, {130, 200}, 20},  // the rest itself
                   {MusicSymbol::BlackHead, {160, 190}, 20}};   // a head of no record (a hand-made page)
    page.Notes = {{2, 4, false, 3, {100, 200}, false}, {0, 6, true, 4, {130, 200}, false}};
    const std::string svg = SvgPage(score, 0, "t", "d");
    EXPECT_EQ(Count(svg, "data-note="), 1u) << svg;
    EXPECT_NE(svg.find("translate(100 200) scale(0.02)\" data-note=\"2:4\"/>"), std::string::npos) << svg;
}

TEST(SvgWriter, GlyphPathDataParsesIntoClosedOutlines) {
    for (std::size_t i = 0; i < SymbolCount; ++i) {
        SCOPED_TRACE(i);
        const Path path = OutlineOf(static_cast<MusicSymbol>(i));
        ASSERT_FALSE(path.Steps.empty());
        EXPECT_EQ(path.Steps.front().Op, PathStep::Move);
        EXPECT_EQ(path.Steps.back().Op, PathStep::Close);
        const Path::Bounds box = path.Box();
        const GlyphBox& table = Glyph(static_cast<MusicSymbol>(i)).Box;
        EXPECT_NEAR(box.Left, table.Left, 0.1);
        EXPECT_NEAR(box.Top, table.Top, 0.1);
        EXPECT_NEAR(box.Right, table.Right, 0.1);
        EXPECT_NEAR(box.Bottom, table.Bottom, 0.1);
        EXPECT_GT(box.Right - box.Left, 10);  // at an em of 1000: no symbol is thinner than that
    }
}

}  // namespace
}  // namespace brimolet
