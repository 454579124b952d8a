/*
 * Turns text into positioned glyphs in display order with HarfBuzz, and gives the outlines and
 * widths of those glyphs. Shape picks a font for each character, works out the levels, cuts the
 * text into runs of one font and level, reorders the runs and shapes them one by one. A character
 * that no font has becomes a box. Outline and GlyphAdvance then take the font index and glyph id
 * that Shape returned; the index points into the shaper's own font list, so it has meaning only
 * for that shaper. Measures leave here scaled to 1000 an em.
 */
#include "paper/ShapedText.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>

namespace brimolet {

// The order is the priority within a weight: Shape takes the first font that has the character.
// The CJK file stands under both weights because Shape looks only at fonts of the weight asked
// for; without the second entry, bold text would not reach it.
std::vector<TextFontFile> DefaultTextFonts() {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const std::string cjk = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    return {{dejavu + "DejaVuSerif.ttf", false}, {dejavu + "DejaVuSans.ttf", false},          {cjk, false},
            {dejavu + "DejaVuSerif-Bold.ttf", true}, {dejavu + "DejaVuSans-Bold.ttf", true}, {cjk, true}};
}

// A font file and the HarfBuzz objects made from it, which it owns. Tried with a null Hb means
// that opening failed.
struct TextShaper::Font {
    TextFontFile File;
    bool Tried = false;
    hb_blob_t* Blob = nullptr;
    hb_face_t* Face = nullptr;
    hb_font_t* Hb = nullptr;
    // With 2048 units an em this is 1000 / 2048, about 0.488.
    double Scale = 1;  // font units to 1000 an em

    ~Font() {
        if (Hb) hb_font_destroy(Hb);
        if (Face) hb_face_destroy(Face);
        if (Blob) hb_blob_destroy(Blob);
    }
    // False for a font that is not open. Glyph 0 is the font's sign for a missing character, so it
    // does not count.
    bool Has(char32_t code) const {
        hb_codepoint_t glyph = 0;
        return Hb && hb_font_get_nominal_glyph(Hb, code, &glyph) && glyph != 0;
    }
};

// Only records the files. The order is kept, as an index into fonts_ is what glyphs carry as their
// Font.
TextShaper::TextShaper(std::vector<TextFontFile> fonts) {
    for (TextFontFile& file : fonts) {
        fonts_.push_back(std::make_unique<Font>());
        fonts_.back()->File = std::move(file);
    }
}

// Defined here, where Font is complete, because unique_ptr must see the whole type to delete it.
TextShaper::~TextShaper() = default;

// Opened on first use: a document of Latin text reads no font file.
TextShaper::Font* TextShaper::Opened(std::size_t index) {
    Font& font = *fonts_[index];
    if (!font.Tried) {
        // Set before the attempt, so a missing or broken file is tried once and not again for
        // later texts.
        font.Tried = true;
        font.Blob = hb_blob_create_from_file_or_fail(font.File.Path.c_str());
        if (font.Blob) {
            font.Face = hb_face_create(font.Blob, 0);
            const unsigned units = hb_face_get_upem(font.Face);
            // HarfBuzz makes a face even from data that is no font; such a face has no glyphs and
            // leaves Hb null.
            if (hb_face_get_glyph_count(font.Face) > 0 && units > 0) {
                font.Hb = hb_font_create(font.Face);
                // With the scale equal to the units an em, HarfBuzz reports positions in font
                // units, which Scale then converts.
                hb_font_set_scale(font.Hb, int(units), int(units));
                font.Scale = 1000.0 / units;
            }
        }
    }
    return font.Hb ? &font : nullptr;
}

namespace {

enum class Strength { Left, Right, Digit, Neutral };

Strength StrengthOf(char32_t code) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, code);
    // Tested before the script: the digits 0 to 9 have the script Common and would otherwise come
    // out neutral.
    if (category == HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER) return Strength::Digit;
    const hb_script_t script = hb_unicode_script(unicode, code);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN)
        return Strength::Neutral;
    return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? Strength::Right : Strength::Left;
}

// Characters that stay in the font of the one before them: marks, joiners,
// variation selectors.
bool JoinsPrevious(char32_t code) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), code);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || code == 0x200C || code == 0x200D ||
           (code >= 0xFE00 && code <= 0xFE0F);
}

// Embedding levels of a simple bidirectional ordering: the text's direction
// is that of its first letter; left-to-right runs inside right-to-left text
// (and numbers) one level up; a neutral between two runs of one level
// takes it, else the text's.
std::vector<int> Levels(std::u32string_view text) {
    std::vector<Strength> strength(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) strength[i] = StrengthOf(text[i]);
    // Digits and neutrals do not settle the direction, so a number before a Hebrew word still
    // gives right-to-left text. Text without letters is left-to-right.
    bool rightToLeft = false;
    for (const Strength s : strength)
        if (s == Strength::Left || s == Strength::Right) {
            rightToLeft = s == Strength::Right;
            break;
        }
    const int base = rightToLeft ? 1 : 0;
    // -1 marks the neutrals, which the second pass settles once the levels around them are known.
    std::vector<int> levels(text.size(), -1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (strength[i] == Strength::Right) levels[i] = 1;
        if (strength[i] == Strength::Left || strength[i] == Strength::Digit) levels[i] = rightToLeft ? 2 : 0;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (levels[i] >= 0) continue;
        std::size_t end = i;
        while (end < text.size() && levels[end] < 0) ++end;
        // At either end of the text, the text's own level stands in for the absent neighbour. Two
        // Hebrew letters, a space and "12" start as 1 1 -1 2 2; the space lies between 1 and 2, so
        // it takes the base and the result is 1 1 1 2 2.
        const int before = i > 0 ? levels[i - 1] : base, after = end < text.size() ? levels[end] : base;
        for (std::size_t k = i; k < end; ++k) levels[k] = before == after ? before : base;
        // The loop's own step then passes over `end`, which already has a level.
        i = end;
    }
    return levels;
}

// A stretch of the text from From up to, not including, To, in reading order.
struct Run {
    std::size_t From = 0, To = 0;
    int Level = 0;
    int Font = ShapedGlyph::NoFont;
};

// Runs reordered for display: from the highest level down to the lowest
// odd one, every stretch of runs at that level or above is reversed.
void Reorder(std::vector<Run>& runs) {
    // 1000 lies above the levels that Levels gives, so without an odd level the loop below does
    // not run and the order stays.
    int highest = 0, lowestOdd = 1000;
    for (const Run& r : runs) {
        highest = std::max(highest, r.Level);
        if (r.Level % 2 == 1) lowestOdd = std::min(lowestOdd, r.Level);
    }
    for (int level = highest; level >= lowestOdd; --level)
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].Level < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < runs.size() && runs[end].Level >= level) ++end;
            // Runs A B C at levels 1 2 2 become A C B at level 2, then B C A at level 1: B and C
            // read left to right, to the left of A. Only whole runs move; the order inside a run
            // comes from its shaping direction.
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(end));
            i = end;
        }
}

// Fits the frame in Outline, which spans 50 to 550 and so has 50 free on either side.
constexpr double BoxAdvance = 600;

struct PathText {
    std::ostringstream Data;
    double Scale = 1;
    // Rounds to tenths and negates y, as fonts count upwards and the path data downwards: at 2048
    // units an em, a height of 1434 is written as -700.2.
    void Point(double x, double y) { Data << std::lround(x * Scale * 10) / 10.0 << ' ' << std::lround(-y * Scale * 10) / 10.0; }
};

void MoveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    auto* p = static_cast<PathText*>(data);
    p->Data << 'M';
    p->Point(x, y);
}
void LineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    auto* p = static_cast<PathText*>(data);
    p->Data << 'L';
    p->Point(x, y);
}
// A quadratic segment (TrueType) raised to a cubic, as the glyph table has them.
void QuadraticTo(hb_draw_funcs_t*, void* data, hb_draw_state_t* st, float cx, float cy, float x, float y, void*) {
    auto* p = static_cast<PathText*>(data);
    p->Data << 'C';
    // The cubic's control points lie two thirds of the way from each end to the quadratic's one:
    // from 0 to 60 with control 30 they are 20 and 40.
    p->Point(st->current_x + 2 * (cx - st->current_x) / 3, st->current_y + 2 * (cy - st->current_y) / 3);
    p->Data << ' ';
    p->Point(x + 2 * (cx - x) / 3, y + 2 * (cy - y) / 3);
    p->Data << ' ';
    p->Point(x, y);
}
void CubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
             float y, void*) {
    auto* p = static_cast<PathText*>(data);
    p->Data << 'C';
    p->Point(c1x, c1y);
    p->Data << ' ';
    p->Point(c2x, c2y);
    p->Data << ' ';
    p->Point(x, y);
}
void ClosePath(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { static_cast<PathText*>(data)->Data << 'Z'; }

// Built on the first call and shared by later ones, so it is not destroyed. The callbacks keep no
// state of their own; they write to the PathText passed with each glyph.
hb_draw_funcs_t* DrawFuncs() {
    static hb_draw_funcs_t* funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, MoveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, LineTo, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, QuadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, CubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, ClosePath, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

ShapedText TextShaper::Shape(std::u32string_view text, bool bold) {
    // Each character's font: the first of the style that has it; marks and
    // joiners stay with the character before them, spaces and signs with the
    // font around them when it has them.
    std::vector<std::size_t> style;
    // The weight is tested first, so files of the other weight are not opened here.
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i]->File.Bold == bold && Opened(i)) style.push_back(i);
    std::vector<int> fontOf(text.size(), ShapedGlyph::NoFont);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int previous = i > 0 ? fontOf[i - 1] : ShapedGlyph::NoFont;
        // A mark follows its base even into a font that lacks it, since a change of font would cut
        // the run between them. A neutral follows only if the font has it. After a character
        // without a font, both go through the search below.
        if (previous != ShapedGlyph::NoFont &&
            (JoinsPrevious(text[i]) ||
             (StrengthOf(text[i]) == Strength::Neutral && fonts_[std::size_t(previous)]->Has(text[i])))) {
            fontOf[i] = previous;
            continue;
        }
        for (const std::size_t f : style)
            if (fonts_[f]->Has(text[i])) {
                fontOf[i] = int(f);
                break;
            }
    }
    const std::vector<int> levels = Levels(text);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (runs.empty() || runs.back().Level != levels[i] || runs.back().Font != fontOf[i])
            runs.push_back({i, i, levels[i], fontOf[i]});
        runs.back().To = i + 1;
    }
    Reorder(runs);

    ShapedText set;
    const auto* codes = reinterpret_cast<const std::uint32_t*>(text.data());
    for (const Run& run : runs) {
        if (run.Font == ShapedGlyph::NoFont) {
            // Boxes bypass HarfBuzz, so a right-to-left run is turned round here. The id is the
            // character's code, which keeps boxes of different characters apart.
            for (std::size_t k = 0; k < run.To - run.From; ++k) {
                const std::size_t i = run.Level % 2 ? run.To - 1 - k : run.From + k;
                set.Glyphs.push_back({ShapedGlyph::NoFont, unsigned(text[i]), BoxAdvance, 0, 0, std::u32string(1, text[i])});
            }
            continue;
        }
        Font& font = *fonts_[std::size_t(run.Font)];
        hb_buffer_t* buffer = hb_buffer_create();
        // HarfBuzz gets the whole text with the run marked in it, so that letters at the run's
        // edges can take their joined forms from their neighbours. It also makes clusters count
        // from the start of the text, as the substr below needs.
        hb_buffer_add_utf32(buffer, codes, int(text.size()), unsigned(run.From), int(run.To - run.From));
        hb_buffer_set_direction(buffer, run.Level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Fills in only what is still unset, here script and language; the direction from the
        // level stays.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font.Hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
        // run.To closes the last cluster, so upper_bound finds an end for each. Being sorted, the
        // set also serves right-to-left runs, whose clusters come in falling order.
        std::set<std::size_t> clusters{run.To};
        for (unsigned g = 0; g < count; ++g) clusters.insert(info[g].cluster);
        std::set<std::size_t> given;
        for (unsigned g = 0; g < count; ++g) {
            ShapedGlyph glyph{run.Font, info[g].codepoint, position[g].x_advance * font.Scale,
                              position[g].x_offset * font.Scale, position[g].y_offset * font.Scale, {}};
            const std::size_t cluster = info[g].cluster;
            // Only the first glyph of a cluster carries its characters, else copied text would
            // repeat them. With clusters 3, 3, 5 and To at 7, the glyphs get characters 3 to 4,
            // none, and 5 to 6.
            if (given.insert(cluster).second)
                glyph.Text = text.substr(cluster, *clusters.upper_bound(cluster) - cluster);
            set.Glyphs.push_back(std::move(glyph));
        }
        hb_buffer_destroy(buffer);
    }
    for (const ShapedGlyph& glyph : set.Glyphs) set.Width += glyph.Advance;
    return set;
}

std::string TextShaper::Outline(int font, unsigned id) {
    if (font == ShapedGlyph::NoFont)  // a frame a stroke wide, the size of a capital
        return "M50 0L550 0L550 -700L50 -700ZM100 -50L100 -650L500 -650L500 -50Z";
    // Does not open the font: the index must come from a glyph that Shape returned. A glyph
    // without contours, such as a space, gives an empty string.
    Font& f = *fonts_[std::size_t(font)];
    PathText path;
    path.Scale = f.Scale;
    hb_font_get_glyph_shape(f.Hb, id, DrawFuncs(), &path);
    return path.Data.str();
}

// The glyph's own width, which can differ from the Advance that Shape gives after kerning; the PDF
// writer makes up the difference with moves.
double TextShaper::GlyphAdvance(int font, unsigned id) {
    if (font == ShapedGlyph::NoFont) return BoxAdvance;
    Font& f = *fonts_[std::size_t(font)];
    return hb_font_get_glyph_h_advance(f.Hb, id) * f.Scale;
}

}  // namespace brimolet
