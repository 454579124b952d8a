// Pages written as PDF, read back from the file's own structure: the cross
// reference table points at every object, each symbol is one form placed
// by every glyph, and text maps back to its characters.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <regex>
#include <string>

#include "paper/MusicGlyphs.h"
#include "paper/PdfWriter.h"

namespace brimolet {
namespace {

std::string Inflated(const std::string& data) {
    std::string out(64 * data.size() + 4096, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   static_cast<uLong>(data.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Object number -> its text, streams inflated.
std::map<int, std::string> Objects(const std::string& pdf) {
    std::map<int, std::string> objects;
    const std::regex object("(\\d+) 0 obj\\n");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), object); it != std::sregex_iterator(); ++it) {
        const std::size_t start = std::size_t(it->position() + it->length());
        const std::size_t end = pdf.find("\nendobj\n", start);
        std::string body = pdf.substr(start, end - start);
        const std::size_t stream = body.find(">>\nstream\n");
        if (stream != std::string::npos && body.find("/FlateDecode") < stream) {
            const std::string data = body.substr(stream + 10, body.size() - stream - 10 - 10);  // "\nendstream"
            body = body.substr(0, stream + 10) + Inflated(data);
        }
        objects[std::stoi((*it)[1])] = body;
    }
    return objects;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(PdfWriter, WritesPagesOfFormsLinesAndSearchableText) {
    PaperScore score;
    PageSizeOf(PaperSize::A4, score.Width, score.Height);
    for (int p = 0; p < 2; ++p) {
        PaperPage& page = score.Pages.emplace_back();
        page.Glyphs = {{MusicSymbol::BlackHead, {100, 200}, 20},
                       {MusicSymbol::BlackHead, {130, 195}, 20},
                       {MusicSymbol::TrebleClef, {60, 210}, 20}};
        page.Lines = {{LineKind::Staff, {50, 180}, {550, 180}, 0.5}};
        page.Shapes.push_back({ShapeKind::Tie, Path::Polygon({{100, 205}, {130, 205}, {115, 208}})});
        page.Texts = {{TextRole::Tempo, "\u2248 89", {100, 60}, 11, -1, false},
                      {TextRole::PageNumber, "Page " + std::to_string(p + 1) + " of 2", {297.5, 820}, 9, 0, false}};
    }
    score.Pages[0].Texts.push_back({TextRole::Title, "W\xc3\xa4ltz \xe6\xbc\xa2", {297.5, 40}, 18, 0, true});
    const std::string pdf = PdfDocument(score, "W\xc3\xa4ltz", "test");

    ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    ASSERT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    // Every entry of the cross reference table starts its object.
    const std::size_t xref = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    const std::regex entry("(\\d{10}) 00000 n \\n");
    int number = 0;
    for (auto it = std::sregex_iterator(pdf.begin() + std::ptrdiff_t(xref), pdf.end(), entry);
         it != std::sregex_iterator(); ++it) {
        ++number;
        const std::string head = std::to_string(number) + " 0 obj\n";
        EXPECT_EQ(pdf.compare(std::stoul((*it)[1]), head.size(), head), 0) << number;
    }
    const std::map<int, std::string> objects = Objects(pdf);
    EXPECT_EQ(int(objects.size()), number);

    std::string all;
    for (const auto& [n, body] : objects) all += body + "\n";
    EXPECT_EQ(Count(all, "/Type /Page "), 2u);
    EXPECT_EQ(Count(all, "/MediaBox [0 0 595 842]"), 2u);
    EXPECT_NE(all.find("/Count 2"), std::string::npos);
    // Two symbols: two forms, placed three times on each page.
    EXPECT_EQ(Count(all, "/Subtype /Form"), 2u);
    const std::string head = "/M" + std::to_string(std::size_t(MusicSymbol::BlackHead)) + " Do";
    const std::string clef = "/M" + std::to_string(std::size_t(MusicSymbol::TrebleClef)) + " Do";
    EXPECT_EQ(Count(all, head), 4u);
    EXPECT_EQ(Count(all, clef), 2u);
    EXPECT_NE(all.find("0.02 0 0 0.02 130 195 cm"), std::string::npos);
    EXPECT_EQ(Count(all, "0.5 w\n50 180 m 550 180 l\nS"), 2u);
    // Text: the codes of each string map back to its characters through
    // the fonts' maps, the title's Chinese character too (a glyph of the
    // run-time fonts in the same font as its Latin letters).
    std::map<std::string, std::map<std::string, std::u32string>> maps;  // font object -> code -> characters
    std::map<std::string, std::map<std::string, std::string>> procs;    // font object -> code -> its drawing
    for (const auto& [n, body] : objects) {
        std::smatch font;
        if (!std::regex_search(body, font, std::regex("/Subtype /Type3 .*/ToUnicode (\\d+) 0 R"))) continue;
        const std::string cmap = objects.at(std::stoi(font[1]));
        const std::regex pair("<([0-9A-F]{2})> <((?:[0-9A-F]{4})+)>");
        for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), pair); it != std::sregex_iterator(); ++it) {
            std::u32string text;
            const std::string units = (*it)[2];
            for (std::size_t i = 0; i < units.size(); i += 4) {
                char32_t unit = char32_t(std::stoul(units.substr(i, 4), nullptr, 16));
                if (unit >= 0xD800 && unit < 0xDC00) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (std::stoul(units.substr(i + 4, 4), nullptr, 16) - 0xDC00);
                    i += 4;
                }
                text += unit;
            }
            maps[std::to_string(n)][(*it)[1]] = text;
        }
        const std::regex proc("/g(\\d+) (\\d+) 0 R");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), proc); it != std::sregex_iterator(); ++it) {
            char code[4];
            std::snprintf(code, sizeof code, "%02X", unsigned(std::stoi((*it)[1])));
            procs[std::to_string(n)][code] = objects.at(std::stoi((*it)[2]));
        }
    }
    EXPECT_EQ(maps.size(), 1u);  // one font holds both styles' glyphs while it has room
    std::vector<std::u32string> texts;
    // Shown as one string, or as an array of strings and moves where the
    // shaping kerns (the title's "W\u00e4").
    const std::regex shown("/T(\\d+) [0-9.]+ Tf (?:<([0-9A-F]*)> Tj|\\[([^\\]]*)\\] TJ)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), shown); it != std::sregex_iterator(); ++it) {
        std::u32string text;
        std::string codes = (*it)[2];
        const std::string array = (*it)[3];
        const std::regex run("<([0-9A-F]*)>");
        for (auto r = std::sregex_iterator(array.begin(), array.end(), run); r != std::sregex_iterator(); ++r)
            codes += (*r)[1];
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
            text += maps[(*it)[1]][codes.substr(i, 2)];
            // Each glyph is drawn: an advance, and a filled outline but for the space.
            const std::string& drawing = procs[(*it)[1]][codes.substr(i, 2)];
            EXPECT_NE(drawing.find(" 0 d0\n"), std::string::npos);
            EXPECT_EQ(drawing.find("\nf\n") != std::string::npos, text.back() != U' ') << drawing;
        }
        texts.push_back(text);
    }
    const std::vector<std::u32string> expected = {U"\u2248 89", U"Page 1 of 2", U"W\u00e4ltz \u6f22", U"\u2248 89",
                                                  U"Page 2 of 2"};
    EXPECT_EQ(texts, expected);
    // The title in the information, as UTF-16.
    EXPECT_NE(all.find("/Title <FEFF005700E4006C0074007A>"), std::string::npos);
}

}  // namespace
}  // namespace brimolet
