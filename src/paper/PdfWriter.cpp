#include "paper/PdfWriter.h"

#include <zlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "paper/NumberText.h"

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

// A text string of the document information: UTF-16BE with its mark, in hex.
std::string InfoText(const std::string& utf8) {
    std::string out = "<FEFF";
    char hex[8];
    for (const char32_t code : CodePoints(utf8)) {
        if (code >= 0x10000) {
            const char32_t v = code - 0x10000;
            std::snprintf(hex, sizeof hex, "%04X", unsigned(0xD800 + (v >> 10)));
            out += hex;
            std::snprintf(hex, sizeof hex, "%04X", unsigned(0xDC00 + (v & 0x3FF)));
        } else {
            std::snprintf(hex, sizeof hex, "%04X", unsigned(code));
        }
        out += hex;
    }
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

// A font of up to 255 of the text font's characters, each given a one-byte
// code in the order they are first used.
struct TextFont {
    bool Bold = false;
    int Number = 0;  // its object
    std::vector<const TextGlyph*> Glyphs;  // code i + 1
    std::map<char32_t, int> Codes;
};

class TextFonts {
public:
    explicit TextFonts(PdfFile& file) : file_(file) {}

    // The font and the codes that set `text`; characters the font lacks as "?".
    std::pair<const TextFont*, std::string> Encode(const std::string& text, bool bold) {
        // One font per style while it has room; text that brings it over 255
        // starts another (only a document of very many characters has two).
        std::u32string codes = CodePoints(text);
        for (char32_t& code : codes)
            if (!TextGlyphOf(code, bold)) code = U'?';
        TextFont* font = nullptr;
        for (TextFont& f : fonts_) {
            if (f.Bold != bold) continue;
            std::set<char32_t> added;
            for (const char32_t code : codes)
                if (!f.Codes.count(code)) added.insert(code);
            if (f.Glyphs.size() + added.size() <= 255) font = &f;
        }
        if (!font) {
            fonts_.push_back({bold, file_.Reserve(), {}, {}});
            font = &fonts_.back();
        }
        std::string bytes;
        for (const char32_t code : codes) {
            auto it = font->Codes.find(code);
            if (it == font->Codes.end()) {
                font->Glyphs.push_back(TextGlyphOf(code, bold));
                it = font->Codes.emplace(code, int(font->Glyphs.size())).first;
            }
            bytes += char(it->second);
        }
        return {font, bytes};
    }

    const std::vector<TextFont>& Fonts() const { return fonts_; }

    // Each font as a Type 3 font of the glyphs' outlines, with widths and a
    // map from codes to characters.
    void Write() {
        for (const TextFont& font : fonts_) {
            std::string procs, differences, widths;
            char hex[16];
            std::string cmap =
                "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
            for (std::size_t i = 0; i < font.Glyphs.size(); ++i) {
                const TextGlyph& glyph = *font.Glyphs[i];
                const int proc = file_.Reserve();
                std::string content = std::to_string(glyph.Advance) + " 0 d0\n";
                PathOperators(content, ParsePathData(glyph.PathData), true);
                if (*glyph.PathData) content += "f\n";
                file_.Stream(proc, "", content, false);
                procs += "/g" + std::to_string(i + 1) + " " + std::to_string(proc) + " 0 R ";
                differences += "/g" + std::to_string(i + 1) + " ";
                widths += std::to_string(glyph.Advance) + " ";
                if (i % 100 == 0)
                    cmap += std::to_string(std::min<std::size_t>(100, font.Glyphs.size() - i)) + " beginbfchar\n";
                std::snprintf(hex, sizeof hex, "<%02X> ", unsigned(i + 1));
                cmap += hex;
                std::snprintf(hex, sizeof hex, "<%04X>\n", unsigned(glyph.Code));
                cmap += hex;
                if (i % 100 == 99 || i + 1 == font.Glyphs.size()) cmap += "endbfchar\n";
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
    PdfFile& file_;
    std::vector<TextFont> fonts_;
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
    for (const PaperText& text : page.Texts) {
        const auto [font, codes] = fonts.Encode(text.Text, text.Bold);
        const double width = TextWidth(text.Text, text.Size, text.Bold);
        const double left = text.Align < 0 ? text.At.X : text.Align == 0 ? text.At.X - width / 2 : text.At.X - width;
        out += "BT /T" + std::to_string(font->Number) + " ";
        AppendNumber(out, text.Size);
        out += " Tf 1 0 0 -1 ";
        PointText(out, {left, text.At.Y});
        out += " Tm <";
        char hex[4];
        for (const char c : codes) {
            std::snprintf(hex, sizeof hex, "%02X", unsigned(static_cast<unsigned char>(c)));
            out += hex;
        }
        out += "> Tj ET\n";
    }
    return out;
}

}  // namespace

std::string PdfDocument(const PaperScore& score, const std::string& title, const std::string& creator) {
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
