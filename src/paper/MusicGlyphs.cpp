/*
 * Turns the glyph tables' path data into outlines and measures text from the same tables'
 * advances. Outlines are parsed into steps of moves, lines and curves, which can then be bounded.
 * For a width, bytes are first decoded to code points, each is looked up by binary search, and the
 * advances are summed in thousandths of an em before scaling to points.
 */
#include "paper/MusicGlyphs.h"

#include <algorithm>
#include <cstdlib>

namespace brimolet {

Path Path::Polygon(std::initializer_list<Point> corners) {
    Path path;
    for (const Point& p : corners) path.Steps.empty() ? path.MoveTo(p) : path.LineTo(p);
    path.Close();
    return path;
}

Path::Bounds Path::Box() const {
    Bounds b{1e300, 1e300, -1e300, -1e300};
    bool any = false;
    for (const PathStep& step : Steps) {
        // A Close step's points are unused zeros; counting them would stretch the box to the
        // origin.
        const int points = step.Op == PathStep::Cubic ? 3 : step.Op == PathStep::Close ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            any = true;
            b.Left = std::min(b.Left, step.P[i].X), b.Right = std::max(b.Right, step.P[i].X);
            b.Top = std::min(b.Top, step.P[i].Y), b.Bottom = std::max(b.Bottom, step.P[i].Y);
        }
    }
    // Without points the inverted start values would leak out, so an empty path gets a zero box.
    return any ? b : Bounds{};
}

Path ParsePathData(std::string_view data) {
    Path path;
    std::string text(data);  // strtod needs an end
    const char* at = text.c_str();
    auto number = [&]() {
        char* end = nullptr;
        const double value = std::strtod(at, &end);
        at = end;
        return value;
    };
    auto point = [&]() {
        const double x = number();
        return Point{x, number()};
    };
    // Numbers are consumed by the branch of their letter, strtod skipping the blanks before them;
    // any other character met here is passed over.
    while (*at) {
        const char op = *at++;
        if (op == 'M') {
            path.MoveTo(point());
        } else if (op == 'L') {
            path.LineTo(point());
        } else if (op == 'C') {
            const Point c1 = point(), c2 = point();
            path.CubicTo(c1, c2, point());
        } else if (op == 'Z') {
            path.Close();
        }
    }
    return path;
}

Path OutlineOf(MusicSymbol symbol) { return ParsePathData(Glyph(symbol).PathData); }

const TextGlyph* TextGlyphOf(char32_t code, bool bold) {
    const std::array<TextGlyph, TextGlyphCount>& glyphs = TextGlyphs[bold ? 1 : 0];
    const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                                     [](const TextGlyph& g, char32_t c) { return g.Code < c; });
    // An entry with no advance counts as lacking, so callers get null and use their fallback.
    return it != glyphs.end() && it->Code == code && it->Advance > 0 ? &*it : nullptr;
}

std::u32string CodePoints(std::string_view utf8) {
    std::u32string codes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // 9 marks a byte that cannot start a sequence. C3 A9 gives one more byte and (3 << 6) |
        // 0x29 = E9; a lone E9 at the end lacks its two followers and is kept as E9 too.
        const std::size_t more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 9;
        char32_t code = more == 1 ? c & 0x1Fu : more == 2 ? c & 0x0Fu : more == 3 ? c & 0x07u : c;
        bool valid = more != 9 && i + more < utf8.size();
        for (std::size_t k = 1; k <= more && valid; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next >> 6) == 2;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!valid || more == 9) {
            // Only this byte is consumed; those after it are decoded afresh.
            codes.push_back(c);  // Latin-1
            continue;
        }
        codes.push_back(code);
        i += more;
    }
    return codes;
}

// Chinese, Japanese and Korean characters (and full-width forms) are a
// square an em wide in every font.
bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

double TextWidth(std::string_view utf8, double size, bool bold) {
    double units = 0;
    for (const char32_t code : CodePoints(utf8)) {
        const TextGlyph* glyph = TextGlyphOf(code, bold);
        // The question mark must be in both tables with an advance, since its pointer is used
        // unchecked.
        units += glyph ? glyph->Advance : Wide(code) ? 1000 : TextGlyphOf(U'?', bold)->Advance;
    }
    return units * size / 1000.0;
}

}  // namespace brimolet
