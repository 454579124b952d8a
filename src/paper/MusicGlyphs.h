// The music symbols of the score on paper and the text font's widths, from
// a table that paper_glyph_table writes at build time out of the installed
// fonts (Emmentaler of lilypond-fonts at its 20 pt optical size, DejaVu
// Serif): no font is read at run time.
//
// A symbol's outline is SVG path data (absolute M, L, C, Z) at an em of 1000
// units, y downwards; its origin is where it sits on the staff (a note head
// centred on its line, a clef on its line, a flag at the end of its stem).
// The em is four staff spaces.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "paper/PaperItems.h"

namespace brimolet {

enum class MusicSymbol : std::size_t {
    WholeHead,
    HalfHead,
    BlackHead,
    FlagUp8,
    FlagUp16,
    FlagUp32,
    FlagDown8,
    FlagDown16,
    FlagDown32,
    WholeRest,
    HalfRest,
    QuarterRest,
    EighthRest,
    SixteenthRest,
    ThirtySecondRest,
    Sharp,
    Natural,
    Flat,
    Dot,
    TrebleClef,
    BassClef,
    Digit0,  // Digit0 + n is the digit n
    Digit9 = Digit0 + 9,
    Count
};
inline constexpr std::size_t SymbolCount = static_cast<std::size_t>(MusicSymbol::Count);

inline MusicSymbol DigitSymbol(int digit) {
    return static_cast<MusicSymbol>(static_cast<std::size_t>(MusicSymbol::Digit0) + static_cast<std::size_t>(digit));
}

struct GlyphBox {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct GlyphOutline {
    const char* PathData;
    double Advance;
    GlyphBox Box;
    char32_t Code;  // in the font
};

// A character of the text font: its outline as a symbol's (empty for a
// blank), its advance, its code point.
struct TextGlyph {
    const char* PathData;
    short Advance;
    char32_t Code;
};
// Latin-1 (no controls), Latin Extended-A, dashes, quotes, the ellipsis and
// "almost equal": 95 + 96 + 128 + 8, in increasing code point order.
inline constexpr std::size_t TextGlyphCount = 327;

// Generated (build/src/paper/GlyphTable.cpp).
extern const std::array<GlyphOutline, SymbolCount> GlyphOutlines;
// The text font's characters, regular and bold.
extern const std::array<std::array<TextGlyph, TextGlyphCount>, 2> TextGlyphs;

// The text font's character for a code point; null for one it lacks.
const TextGlyph* TextGlyphOf(char32_t code, bool bold);
// The code points of UTF-8 text; a byte that is no UTF-8 counts as Latin-1.
std::u32string CodePoints(std::string_view utf8);

inline const GlyphOutline& Glyph(MusicSymbol symbol) { return GlyphOutlines[static_cast<std::size_t>(symbol)]; }

// The outline as path steps at an em of 1000 units.
Path OutlineOf(MusicSymbol symbol);
// Parses path data of absolute M, L, C and Z as the table writes it.
Path ParsePathData(std::string_view data);

// Width in points of UTF-8 text in the text font at `size` points, as the
// layout reserves it; a character the table lacks counts an em when it is
// Chinese, Japanese or Korean, else as a question mark. (The PDF writer
// measures such text in the fonts it sets it from.)
double TextWidth(std::string_view utf8, double size, bool bold);

}  // namespace brimolet
