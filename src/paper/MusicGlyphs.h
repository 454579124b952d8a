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
};

// Generated (build/src/paper/GlyphTable.cpp).
extern const std::array<GlyphOutline, SymbolCount> GlyphOutlines;
// Advances of U+0020..U+00FF in thousandths of the em, regular and bold.
extern const std::array<std::array<short, 224>, 2> TextAdvances;

inline const GlyphOutline& Glyph(MusicSymbol symbol) { return GlyphOutlines[static_cast<std::size_t>(symbol)]; }

// The outline as path steps at an em of 1000 units.
Path OutlineOf(MusicSymbol symbol);
// Parses path data of absolute M, L, C and Z as the table writes it.
Path ParsePathData(std::string_view data);

// Width in points of UTF-8 text in the text font at `size` points; a
// character beyond Latin-1 counts as a wide letter.
double TextWidth(std::string_view utf8, double size, bool bold);

}  // namespace brimolet
