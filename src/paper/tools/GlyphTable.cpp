// Writes the glyph table of the score on paper (a C++ source) from the
// installed fonts, at build time: the outlines, boxes and advances of the
// music symbols the layout uses, in units of a 1000-unit em with y downwards,
// and the advance widths of the text font for Latin-1. The layout and the
// SVG writer then need no font library at run time, and the outlines are
// never kept in the repository.
//
//     paper_glyph_table MUSIC.otf TEXT.ttf TEXT-BOLD.ttf OUT.cpp
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The code points of the music font, in the order of MusicSymbol (paper/MusicGlyphs.h).
constexpr unsigned MusicCodes[] = {
    0xE0E8, 0xE0E9, 0xE0EA,                          // heads: whole, half, black
    0xE0D2, 0xE0D3, 0xE0D4,                          // flags up: 8th, 16th, 32nd
    0xE0DA, 0xE0DB, 0xE0DC,                          // flags down
    0xE000, 0xE001, 0xE008, 0xE00B, 0xE00C, 0xE00D,  // rests: whole .. 32nd
    0xE013, 0xE01D, 0xE027,                          // sharp, natural, flat
    0xE09D,                                          // augmentation dot
    0xE085, 0xE083,                                  // G clef, F clef
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
};

struct Writer {
    std::ostringstream data;
    double scale = 1;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    void Point(const FT_Vector* v) {
        const double x = v->x * scale, y = -v->y * scale;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        data << std::lround(x * 10) / 10.0 << ' ' << std::lround(y * 10) / 10.0;
    }
    FT_Vector last{};
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<Writer*>(user);
    if (w->data.tellp() > 0) w->data << "Z";
    w->data << "M";
    w->Point(to);
    w->last = *to;
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<Writer*>(user);
    w->data << "L";
    w->Point(to);
    w->last = *to;
    return 0;
}
// A quadratic segment (TrueType) raised to a cubic: one kind of curve for the readers.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* w = static_cast<Writer*>(user);
    const FT_Vector c1{w->last.x + 2 * (c->x - w->last.x) / 3, w->last.y + 2 * (c->y - w->last.y) / 3};
    const FT_Vector c2{to->x + 2 * (c->x - to->x) / 3, to->y + 2 * (c->y - to->y) / 3};
    w->data << "C";
    w->Point(&c1);
    w->data << ' ';
    w->Point(&c2);
    w->data << ' ';
    w->Point(to);
    w->last = *to;
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* w = static_cast<Writer*>(user);
    w->data << "C";
    w->Point(c1);
    w->data << ' ';
    w->Point(c2);
    w->data << ' ';
    w->Point(to);
    w->last = *to;
    return 0;
}

bool Open(FT_Library library, const char* path, FT_Face& face) {
    if (FT_New_Face(library, path, 0, &face) != 0) {
        std::fprintf(stderr, "paper_glyph_table: cannot read the font %s\n", path);
        return false;
    }
    return true;
}

// The text font's characters: Latin-1, Latin Extended-A and a few signs
// (dashes, quotes, the ellipsis, almost equal), in the order of TextCodes
// (paper/MusicGlyphs.h).
constexpr unsigned ExtraTextCodes[] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2248};

std::vector<unsigned> TextCodes() {
    std::vector<unsigned> codes;
    for (unsigned code = 0x20; code <= 0x17F; ++code)
        if (code < 0x7F || code >= 0xA0) codes.push_back(code);
    for (const unsigned code : ExtraTextCodes) codes.push_back(code);
    return codes;
}

// Outlines and advances of the text font's characters, as the music
// symbols'; a character the font lacks has no outline and no advance.
bool TextGlyphs(FT_Library library, const char* path, const FT_Outline_Funcs& funcs, std::ostream& out) {
    FT_Face face{};
    if (!Open(library, path, face)) return false;
    out << "{{\n";
    for (const unsigned code : TextCodes()) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        Writer w;
        w.scale = 1000.0 / face->units_per_EM;
        double advance = 0;
        if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0) {
            advance = face->glyph->advance.x * w.scale;
            if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Decompose(&face->glyph->outline, &funcs, &w);
            if (w.data.tellp() > 0) w.data << "Z";
        }
        out << "    {\"" << w.data.str() << "\", " << std::lround(advance) << ", 0x" << std::hex << code << std::dec
            << "},\n";
    }
    out << "}}";
    FT_Done_Face(face);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: paper_glyph_table MUSIC.otf TEXT.ttf TEXT-BOLD.ttf OUT.cpp\n");
        return 2;
    }
    FT_Library library{};
    if (FT_Init_FreeType(&library) != 0) return 1;
    FT_Face music{};
    if (!Open(library, argv[1], music)) return 1;
    std::ostringstream out;
    out << "// Generated by paper_glyph_table from " << argv[1] << ", " << argv[2] << " and " << argv[3]
        << ".\n#include \"paper/MusicGlyphs.h\"\n\nnamespace brimolet {\n\n"
        << "const std::array<GlyphOutline, SymbolCount> GlyphOutlines = {{\n";
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    for (const unsigned code : MusicCodes) {
        const FT_UInt index = FT_Get_Char_Index(music, code);
        if (index == 0 || FT_Load_Glyph(music, index, FT_LOAD_NO_SCALE) != 0 ||
            music->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            std::fprintf(stderr, "paper_glyph_table: %s lacks the symbol U+%04X\n", argv[1], code);
            return 1;
        }
        Writer w;
        w.scale = 1000.0 / music->units_per_EM;
        FT_Outline_Decompose(&music->glyph->outline, &funcs, &w);
        if (w.data.tellp() > 0) w.data << "Z";
        out << "    {\"" << w.data.str() << "\", " << music->glyph->advance.x * w.scale << ", {" << w.minX << ", "
            << w.minY << ", " << w.maxX << ", " << w.maxY << "}, 0x" << std::hex << code << std::dec << "},\n";
    }
    FT_Done_Face(music);
    out << "}};\n\nconst std::array<std::array<TextGlyph, TextGlyphCount>, 2> TextGlyphs = {{\n";
    if (!TextGlyphs(library, argv[2], funcs, out)) return 1;
    out << ",\n";
    if (!TextGlyphs(library, argv[3], funcs, out)) return 1;
    out << "}};\n\n}  // namespace brimolet\n";
    FT_Done_FreeType(library);
    // Written only when it changed, so that a rebuild compiles nothing.
    std::ifstream old(argv[4]);
    std::stringstream before;
    before << old.rdbuf();
    if (before.str() == out.str()) return 0;
    std::ofstream file(argv[4]);
    file << out.str();
    return file.good() ? 0 : 1;
}
