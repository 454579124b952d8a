/*
 * Builds the page in one string, from top to bottom, with small helpers that append to the string
 * they are given and keep no state. The header, title and symbol definitions come first, then a
 * white background, lines, music symbols, shapes and texts. SVG paints in document order, so this
 * order also decides what covers what. Lines and note positions are first gathered in maps, the
 * former to share paths, the latter to link drawn heads with their notes.
 */
#include "paper/SvgWriter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "paper/MusicGlyphs.h"
#include "paper/NumberText.h"

namespace brimolet {

namespace {

void Number(std::string& out, double value) { AppendNumber(out, value); }

void PointText(std::string& out, const Point& p) {
    Number(out, p.X);
    out += ' ';
    Number(out, p.Y);
}

// Text as XML character data or attribute value; characters XML cannot
// hold (controls) are left out.
void Escaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // The cast matters where char is signed: bytes of multi-byte UTF-8 characters
                // would be negative there and be dropped as controls.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
}

// The command letters are capitals, so coordinates are absolute, and each letter also separates
// its step from the number before it.
void PathData(std::string& out, const Path& path) {
    for (const PathStep& step : path.Steps) {
        switch (step.Op) {
            case PathStep::Move: out += 'M'; PointText(out, step.P[0]); break;
            case PathStep::Line: out += 'L'; PointText(out, step.P[0]); break;
            case PathStep::Cubic:
                out += 'C';
                PointText(out, step.P[0]);
                out += ' ';
                PointText(out, step.P[1]);
                out += ' ';
                PointText(out, step.P[2]);
                break;
            case PathStep::Close: out += 'Z'; break;
        }
    }
}

}  // namespace

std::string SvgPage(const PaperScore& score, std::size_t index, const std::string& title,
                    const std::string& description) {
    // An index past the last page throws here, before any text is built.
    const PaperPage& page = score.Pages.at(index);
    std::string out;
    // Only an estimate to save reallocations: 100 glyphs and 20 lines reserve 64 * 120 + 4096 =
    // 11776 bytes.
    out.reserve(64 * (page.Glyphs.size() + page.Lines.size()) + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"";
    Number(out, score.Width);
    out += "pt\" height=\"";
    Number(out, score.Height);
    out += "pt\" viewBox=\"0 0 ";
    Number(out, score.Width);
    out += ' ';
    Number(out, score.Height);
    out += "\">\n<title>";
    Escaped(out, title);
    out += "</title>\n<desc>";
    Escaped(out, description);
    out += "</desc>\n";
    // Each symbol once, at its font size of 1000 units.
    std::set<MusicSymbol> used;
    for (const PaperGlyph& glyph : page.Glyphs) used.insert(glyph.Symbol);
    out += "<defs>\n";
    for (const MusicSymbol symbol : used) {
        // The id must match the href that the glyph loop below builds from the same enum value.
        out += "<path id=\"m" + std::to_string(static_cast<std::size_t>(symbol)) + "\" d=\"";
        out += Glyph(symbol).PathData;
        out += "\"/>\n";
    }
    out += "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // Lines, one path per width.
    std::map<double, std::string> byWidth;
    for (const PaperLine& line : page.Lines) {
        // Widths are compared exactly, and thinner lines are painted first. Lines of widths 1, 2
        // and 1 give two paths, the first with two M-L pairs.
        std::string& d = byWidth[line.Width];
        d += 'M';
        PointText(d, line.From);
        d += 'L';
        PointText(d, line.To);
    }
    for (const auto& [width, d] : byWidth) {
        out += "<path fill=\"none\" stroke=\"black\" stroke-width=\"";
        Number(out, width);
        out += "\" d=\"" + d + "\"/>\n";
    }
    // A note's head names its record (data-note="TRACK:SLOT", from 0), so
    // that a page can mark the note that sounds.
    std::map<std::pair<double, double>, const PaperNote*> heads;
    // Where two notes share a position, emplace keeps the first.
    for (const PaperNote& note : page.Notes)
        if (!note.Rest) heads.emplace(std::pair(note.At.X, note.At.Y), &note);
    for (const PaperGlyph& glyph : page.Glyphs) {
        out += "<use xlink:href=\"#m" + std::to_string(static_cast<std::size_t>(glyph.Symbol)) +
               "\" transform=\"translate(";
        PointText(out, glyph.At);
        out += ") scale(";
        char scale[32];
        // Outline units become points, scaled before the translation: with Em 20 the scale is
        // 0.02, so outline x 500 at At.X 100 lands on 110.
        std::snprintf(scale, sizeof scale, "%.5g", glyph.Em / 1000);
        out += scale;
        out += ")\"";
        const bool head = glyph.Symbol == MusicSymbol::WholeHead || glyph.Symbol == MusicSymbol::HalfHead ||
                          glyph.Symbol == MusicSymbol::BlackHead;
        // Found only if the head has exactly its note's coordinates; other symbols at that point
        // stay unmarked.
        if (const auto note = heads.find({glyph.At.X, glyph.At.Y}); head && note != heads.end())
            out += " data-note=\"" + std::to_string(note->second->Track) + ':' + std::to_string(note->second->Slot) +
                   '"';
        out += "/>\n";
    }
    for (const PaperShape& shape : page.Shapes) {
        // Without a fill attribute, SVG fills the outline black.
        out += "<path d=\"";
        PathData(out, shape.Outline);
        out += "\"/>\n";
    }
    for (const PaperText& text : page.Texts) {
        out += "<text x=\"";
        Number(out, text.At.X);
        out += "\" y=\"";
        Number(out, text.At.Y);
        out += "\" font-family=\"DejaVu Serif, serif\" font-size=\"";
        Number(out, text.Size);
        out += '"';
        // A negative Align writes no anchor, so the text starts at At.X, SVG's default.
        if (text.Align == 0) out += " text-anchor=\"middle\"";
        if (text.Align > 0) out += " text-anchor=\"end\"";
        if (text.Bold) out += " font-weight=\"bold\"";
        out += '>';
        Escaped(out, text.Text);
        out += "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace brimolet
