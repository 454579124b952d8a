// Text the built-in glyph table cannot set (Greek, Cyrillic, Hebrew, Arabic,
// CJK, ...), set for the PDF from font files read at run time: each
// character from the first font that has it, right-to-left runs ordered for
// display, and every run shaped by HarfBuzz (Arabic joining, marks,
// ligatures). A character that no font has is a box of its own.
//
//     TextShaper shaper(DefaultTextFonts());
//     const ShapedText set = shaper.Shape(U"Песня", true);
//     for (const ShapedGlyph& g : set.Glyphs) shaper.Outline(g.Font, g.Id);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

struct TextFontFile {
    std::string Path;
    bool Bold = false;
};

// The fonts tried in turn, regular and bold: DejaVu Serif (Latin, Greek,
// Cyrillic), DejaVu Sans (Hebrew, Arabic and more signs), Droid Sans
// Fallback (Chinese, Japanese, Korean).
std::vector<TextFontFile> DefaultTextFonts();

// One glyph in display order. Units are 1000 an em; offsets with y up.
struct ShapedGlyph {
    int Font = NoFont;  // index into the shaper's fonts
    unsigned Id = 0;    // glyph index in its font; for NoFont, the character
    double Advance = 0;
    double OffsetX = 0, OffsetY = 0;
    std::u32string Text;  // the characters it stands for (on the first glyph of its cluster)
    static constexpr int NoFont = -1;
};

struct ShapedText {
    std::vector<ShapedGlyph> Glyphs;
    double Width = 0;  // the sum of the advances
};

class TextShaper {
public:
    // Fonts that cannot be read are left out: their characters become boxes.
    explicit TextShaper(std::vector<TextFontFile> fonts);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    ShapedText Shape(std::u32string_view text, bool bold);

    // A glyph's outline as path data of absolute M, L, C, Z (y down, as the
    // glyph table's) and its own advance width; for NoFont, a box.
    std::string Outline(int font, unsigned id);
    double GlyphAdvance(int font, unsigned id);

private:
    struct Font;
    Font* Opened(std::size_t index);
    std::vector<std::unique_ptr<Font>> fonts_;
};

}  // namespace brimolet
