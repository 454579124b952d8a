#include "paper/PdfWriter.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "paper/NumberText.h"
#include "paper/ShapedText.h"

namespace brimolet {

namespace {

void PointText(std::string& out, const Point& p) {
    AppendNumber(out, p.X);
    out += ' ';
    AppendNumber(out, p.Y);
}

// Path operators for an outline; `flip` negates y (the text fonts' glyphs
// are drawn in a space whose y goes up).
void PathOperators(std::string& out, const Path& path, bool flip = false) {
    auto point = [&](const Point& p) { PointText(out, flip ? Point{p.X, -p.Y} : p); };
    for (const PathStep& step : path.Steps) {
        switch (step.Op) {
            case PathStep::Move: point(step.P[0]), out += " m\n"; break;
            case PathStep::Line: point(step.P[0]), out += " l\n"; break;
            case PathStep::Cubic:
                point(step.P[0]), out += ' ', point(step.P[1]), out += ' ', point(step.P[2]), out += " c\n";
                break;
            case PathStep::Close: out += "h\n"; break;
        }
    }
}

std::string Deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 6) != Z_OK)
        throw std::runtime_error("Unable to compress the score's pages");
    out.resize(size);
    return out;
}

// A character as UTF-16BE in hex: one unit, or a surrogate pair.
std::string Utf16Hex(char32_t code) {
    char hex[12];
    if (code >= 0x10000) {
        const char32_t v = code - 0x10000;
        std::snprintf(hex, sizeof hex, "%04X%04X", unsigned(0xD800 + (v >> 10)), unsigned(0xDC00 + (v & 0x3FF)));
    } else {
        std::snprintf(hex, sizeof hex, "%04X", unsigned(code));
    }
    return hex;
}

// A text string of the document information: UTF-16BE with its mark, in hex.
std::string InfoText(const std::string& utf8) {
    std::string out = "<FEFF";
    for (const char32_t code : CodePoints(utf8)) out += Utf16Hex(code);
    return out + ">";
}

// The objects of the file, numbered from 1, and where each starts.
class PdfFile {
public:
    int Reserve() {
        offsets_.push_back(0);
        return int(offsets_.size());
    }
    void Object(int number, const std::string& body) {
        offsets_[std::size_t(number - 1)] = bytes_.size();
        bytes_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    void Stream(int number, const std::string& dictionary, const std::string& content, bool compress = true) {
        const std::string data = compress ? Deflated(content) : content;
        Object(number, "<< " + dictionary + (compress ? " /Filter /FlateDecode" : "") + " /Length " +
                           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    std::string Finish(int root, int info) {
        const std::size_t xref = bytes_.size();
        bytes_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        char entry[24];
        for (const std::size_t offset : offsets_) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            bytes_ += entry;
        }
        bytes_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
                  " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::move(bytes_);
    }

private:
    std::string bytes_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets_;
};

// A glyph as a text font holds it.
struct FontGlyph {
    std::string PathData;  // y down, as the glyph table's
    double Advance = 0;    // its width, 1000 an em
    std::u32string Text;   // the characters it maps back to
};

// A glyph of a text as it is shown (1000 an em), and where it comes from:
// the built-in glyph table or the run-time fonts' shaping.
struct ShownGlyph {
    std::uint64_t Key = 0;
    double Advance = 0, OffsetX = 0, OffsetY = 0;
    const TextGlyph* Table = nullptr;
    const ShapedGlyph* Shaped = nullptr;
};

std::uint64_t TableKey(char32_t code, bool bold) { return (std::uint64_t(bold ? 1 : 0) << 40) | code; }
std::uint64_t ShapedKey(const ShapedGlyph& g) {
    // A box stands for one character each, so that each maps back to its own.
    return g.Font == ShapedGlyph::NoFont ? (std::uint64_t(0xFFFF) << 40) | g.Id
                                         : (std::uint64_t(g.Font + 2) << 40) | g.Id;
}

// A Type 3 font of up to 255 glyphs, each given a one-byte code in the
// order they are first used.
struct TextFont {
    int Number = 0;  // its object
    std::vector<FontGlyph> Glyphs;  // code i + 1
    std::map<std::uint64_t, int> Codes;
};

class TextFonts {
public:
    explicit TextFonts(PdfFile& file) : file_(file) {}

    // Appends the operators that show `text`. Text the glyph table sets is
    // shown from it; any other is shaped from the run-time fonts. Glyphs
    // stand in display order, each mapped back to the characters of its
    // cluster: readers put right-to-left runs back in reading order, as they
    // do for any PDF.
    void Show(std::string& out, const PaperText& text) {
        const std::u32string codes = CodePoints(text.Text);
        bool inTable = true;
        for (const char32_t code : codes) inTable = inTable && TextGlyphOf(code, text.Bold);
        std::vector<ShownGlyph> shown;
        ShapedText shaped;
        if (inTable) {
            for (const char32_t code : codes) {
                const TextGlyph* glyph = TextGlyphOf(code, text.Bold);
                shown.push_back({TableKey(code, text.Bold), double(glyph->Advance), 0, 0, glyph, nullptr});
            }
        } else {
            if (!shaper_) shaper_ = std::make_unique<TextShaper>(DefaultTextFonts());
            shaped = shaper_->Shape(codes, text.Bold);
            for (const ShapedGlyph& glyph : shaped.Glyphs)
                shown.push_back({ShapedKey(glyph), glyph.Advance, glyph.OffsetX, glyph.OffsetY, nullptr, &glyph});
        }
        double width = 0;
        for (const ShownGlyph& glyph : shown) width += glyph.Advance;
        width *= text.Size / 1000;
        const double left = text.Align < 0 ? text.At.X : text.Align == 0 ? text.At.X - width / 2 : text.At.X - width;
        out += "BT 1 0 0 -1 ";
        PointText(out, {left, text.At.Y});
        out += " Tm ";
        TextFont* font = FontFor(shown);
        SetFont(out, *font, text.Size);
        // A TJ array: runs of codes, and moves (thousandths of an em, to the
        // left) where the shaping places a glyph off its width.
        std::string array, codesRun;
        double rise = 0;
        auto move = [&](double thousandths) {
            if (std::abs(thousandths) < 0.05) return;
            if (!codesRun.empty()) array += "<" + codesRun + ">", codesRun.clear();
            array += ' ';
            AppendNumber(array, thousandths);
            array += ' ';
        };
        auto flush = [&] {
            if (array.empty() && !codesRun.empty()) {
                out += "<" + codesRun + "> Tj ";
            } else if (!array.empty() || !codesRun.empty()) {
                if (!codesRun.empty()) array += "<" + codesRun + ">";
                out += "[" + array + "] TJ ";
            }
            array.clear(), codesRun.clear();
        };
        char hex[4];
        for (const ShownGlyph& glyph : shown) {
            int code = Code(*font, glyph);
            if (code == 0) {  // the item has more glyphs than a font holds
                flush();
                fonts_.push_back({file_.Reserve(), {}, {}});
                font = &fonts_.back();
                SetFont(out, *font, text.Size);
                code = Code(*font, glyph);
            }
            const double lift = glyph.OffsetY * text.Size / 1000;
            if (std::abs(lift - rise) > 0.005) {
                flush();
                rise = lift;
                AppendNumber(out, rise);
                out += " Ts ";
            }
            move(-glyph.OffsetX);
            std::snprintf(hex, sizeof hex, "%02X", unsigned(code));
            codesRun += hex;
            move(glyph.OffsetX + font->Glyphs[std::size_t(code - 1)].Advance - glyph.Advance);
        }
        flush();
        if (rise != 0) out += "0 Ts ";
        out += "ET\n";
    }

    const std::deque<TextFont>& Fonts() const { return fonts_; }

    // Each font as a Type 3 font of the glyphs' outlines, with widths and a
    // map from codes to characters.
    void Write() {
        for (const TextFont& font : fonts_) {
            std::string procs, differences, widths;
            std::vector<std::string> mapped;  // "<code> <characters as UTF-16>"
            for (std::size_t i = 0; i < font.Glyphs.size(); ++i) {
                const FontGlyph& glyph = font.Glyphs[i];
                const int proc = file_.Reserve();
                std::string content;
                AppendNumber(content, glyph.Advance);
                content += " 0 d0\n";
                PathOperators(content, ParsePathData(glyph.PathData), true);
                if (!glyph.PathData.empty()) content += "f\n";
                file_.Stream(proc, "", content, false);
                procs += "/g" + std::to_string(i + 1) + " " + std::to_string(proc) + " 0 R ";
                differences += "/g" + std::to_string(i + 1) + " ";
                AppendNumber(widths, glyph.Advance);
                widths += ' ';
                if (glyph.Text.empty()) continue;
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02X> ", unsigned(i + 1));
                std::string entry = hex;
                entry += '<';
                for (const char32_t code : glyph.Text) entry += Utf16Hex(code);
                mapped.push_back(entry + ">\n");
            }
            std::string cmap =
                "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
            for (std::size_t i = 0; i < mapped.size(); i += 100) {
                const std::size_t n = std::min<std::size_t>(100, mapped.size() - i);
                cmap += std::to_string(n) + " beginbfchar\n";
                for (std::size_t k = i; k < i + n; ++k) cmap += mapped[k];
                cmap += "endbfchar\n";
            }
            cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
            const int toUnicode = file_.Reserve();
            file_.Stream(toUnicode, "", cmap);
            file_.Object(font.Number,
                         "<< /Type /Font /Subtype /Type3 /FontBBox [-200 -300 1300 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                         " /Resources << >> /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [1 " +
                             differences + "] >> /FirstChar 1 /LastChar " + std::to_string(font.Glyphs.size()) +
                             " /Widths [" + widths + "] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
        }
    }

private:
    // The last font with room for every glyph of a text, else a new one.
    TextFont* FontFor(const std::vector<ShownGlyph>& shown) {
        TextFont* font = nullptr;
        for (TextFont& f : fonts_) {
            std::set<std::uint64_t> added;
            for (const ShownGlyph& glyph : shown)
                if (!f.Codes.count(glyph.Key)) added.insert(glyph.Key);
            if (f.Glyphs.size() + added.size() <= 255) font = &f;
        }
        if (!font) {
            fonts_.push_back({file_.Reserve(), {}, {}});
            font = &fonts_.back();
        }
        return font;
    }

    void SetFont(std::string& out, const TextFont& font, double size) {
        out += "/T" + std::to_string(font.Number) + " ";
        AppendNumber(out, size);
        out += " Tf ";
    }

    // The glyph's code in the font, added when new; 0 when the font is full.
    int Code(TextFont& font, const ShownGlyph& shown) {
        const auto it = font.Codes.find(shown.Key);
        if (it != font.Codes.end()) return it->second;
        if (font.Glyphs.size() >= 255) return 0;
        FontGlyph glyph;
        if (shown.Table) {
            glyph = {shown.Table->PathData, double(shown.Table->Advance), std::u32string(1, shown.Table->Code)};
        } else {
            const ShapedGlyph& g = *shown.Shaped;
            glyph = {shaper_->Outline(g.Font, g.Id), shaper_->GlyphAdvance(g.Font, g.Id), g.Text};
        }
        font.Glyphs.push_back(std::move(glyph));
        font.Codes.emplace(shown.Key, int(font.Glyphs.size()));
        return int(font.Glyphs.size());
    }

    PdfFile& file_;
    std::deque<TextFont> fonts_;  // stable: a text holds its font while it adds to the list
    std::unique_ptr<TextShaper> shaper_;  // opened for the first text the table cannot set
};
std::string PageContent(const PaperScore& score, const PaperPage& page, TextFonts& fonts,
                        std::set<MusicSymbol>& symbols) {
    std::string out;
    out.reserve(40 * (page.Glyphs.size() + page.Lines.size()) + 1024);
    // Points from the top-left corner, y downwards, as the items are.
    out += "1 0 0 -1 0 ";
    AppendNumber(out, score.Height);
    out += " cm\n";
    std::map<double, std::string> byWidth;
    for (const PaperLine& line : page.Lines) {
        std::string& d = byWidth[line.Width];
        PointText(d, line.From);
        d += " m ";
        PointText(d, line.To);
        d += " l\n";
    }
    for (const auto& [width, d] : byWidth) {
        AppendNumber(out, width);
        out += " w\n" + d + "S\n";
    }
    for (const PaperShape& shape : page.Shapes) {
        PathOperators(out, shape.Outline);
        out += "f\n";
    }
    for (const PaperGlyph& glyph : page.Glyphs) {
        symbols.insert(glyph.Symbol);
        out += "q ";
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.5g", glyph.Em / 1000);
        out += std::string(scale) + " 0 0 " + scale + " ";
        PointText(out, glyph.At);
        out += " cm /M" + std::to_string(static_cast<std::size_t>(glyph.Symbol)) + " Do Q\n";
    }
    for (const PaperText& text : page.Texts) fonts.Show(out, text);
    return out;
}

}  // namespace

std::string PdfDocument(const PaperScore& score, const std::string& title, const std::string& creator,
                        const std::function<void(std::size_t written, std::size_t pages)>& pageWritten) {
    PdfFile file;
    const int catalog = file.Reserve(), pages = file.Reserve(), info = file.Reserve(), resources = file.Reserve();
    TextFonts fonts(file);
    std::set<MusicSymbol> symbols;
    std::string kids;
    for (const PaperPage& page : score.Pages) {
        const int pageObject = file.Reserve(), content = file.Reserve();
        file.Stream(content, "", PageContent(score, page, fonts, symbols));
        std::string box = "[0 0 ";
        AppendNumber(box, score.Width);
        box += ' ';
        AppendNumber(box, score.Height);
        box += ']';
        file.Object(pageObject, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox " + box +
                                    " /Resources " + std::to_string(resources) + " 0 R /Contents " +
                                    std::to_string(content) + " 0 R >>");
        kids += std::to_string(pageObject) + " 0 R ";
        if (pageWritten) pageWritten(static_cast<std::size_t>(&page - score.Pages.data()) + 1, score.Pages.size());
    }
    // The symbols as forms in the symbols' own units (1000 an em, y down).
    std::string forms;
    for (const MusicSymbol symbol : symbols) {
        const GlyphOutline& glyph = Glyph(symbol);
        std::string box = "[";
        AppendNumber(box, glyph.Box.Left);
        box += ' ';
        AppendNumber(box, glyph.Box.Top);
        box += ' ';
        AppendNumber(box, glyph.Box.Right);
        box += ' ';
        AppendNumber(box, glyph.Box.Bottom);
        box += ']';
        std::string content;
        PathOperators(content, ParsePathData(glyph.PathData));
        content += "f\n";
        const int form = file.Reserve();
        file.Stream(form, "/Type /XObject /Subtype /Form /BBox " + box, content);
        forms += "/M" + std::to_string(static_cast<std::size_t>(symbol)) + " " + std::to_string(form) + " 0 R ";
    }
    fonts.Write();
    std::string fontRefs;
    for (const TextFont& font : fonts.Fonts())
        fontRefs += "/T" + std::to_string(font.Number) + " " + std::to_string(font.Number) + " 0 R ";
    file.Object(resources, "<< /ProcSet [/PDF /Text] /XObject << " + forms + ">> /Font << " + fontRefs + ">> >>");
    file.Object(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(score.Pages.size()) + " >>");
    file.Object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    file.Object(info, "<< /Title " + InfoText(title) + " /Creator " + InfoText(creator) + " /Producer " +
                          InfoText(creator) + " >>");
    return file.Finish(catalog, info);
}

}  // namespace brimolet
