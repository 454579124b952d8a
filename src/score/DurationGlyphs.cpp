#include "score/DurationGlyphs.h"

#include "song/IntegerText.h"

namespace brimolet {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

GlyphTable::GlyphTable(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        // An entry without "=" has no name and is never found.
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos)
            entries_.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        if (end == std::string_view::npos) break;
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
}

std::string_view GlyphTable::Value(std::string_view name) const {
    for (const auto& [entryName, value] : entries_)
        if (SameText(entryName, name)) return value;
    return {};
}

int GlyphTable::Glyph(std::string_view durationText) const { return TextToInt(Value(Trim(durationText))); }

const GlyphTable& DurationGlyphs() {
    static const GlyphTable table(DurationGlyphsText);
    return table;
}

const GlyphTable& RestGlyphs() {
    static const GlyphTable table(RestGlyphsText);
    return table;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace brimolet
