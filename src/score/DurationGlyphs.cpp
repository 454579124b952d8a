/*
 * Splits name=value lines into owned strings and finds glyph numbers by a linear scan. The two
 * shared tables are built on first use and handed out by reference.
 */
#include "score/DurationGlyphs.h"

#include "song/IntegerText.h"
#include "song/PlainText.h"

namespace brimolet {

GlyphTable::GlyphTable(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        // Without a further line break end is npos and substr takes the whole rest, so an
        // unterminated last entry still counts.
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
        if (EqualsIgnoringCase(entryName, name)) return value;
    return {};
}

// In the note table "4." finds "5" and gives 5.
int GlyphTable::Glyph(std::string_view durationText) const { return TextToInt(Value(Trim(durationText))); }

const GlyphTable& DurationGlyphs() {
    static const GlyphTable table(DurationGlyphsText);
    return table;
}

const GlyphTable& RestGlyphs() {
    static const GlyphTable table(RestGlyphsText);
    return table;
}

}  // namespace brimolet
