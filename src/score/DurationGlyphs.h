// The name=value tables that turn a note's duration token into the index of
// its glyph in ImageList1/ImageList2.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song/PlainText.h"

namespace brimolet {

inline constexpr std::string_view DurationGlyphsText = "1=1\r2=2\r4=4\r8=6\r16=9\r2.=3\r4.=5\r8.=7\r12=8";
inline constexpr std::string_view RestGlyphsText = "1=10\r2=11\r4=13\r8=15\r16=18\r2.=12\r4.=14\r8.=16\r12=17";

// A list of name=value entries, one per line (CR, LF or CR LF).
class GlyphTable {
public:
    explicit GlyphTable(std::string_view text);

    // The text after the first "=" of the first entry whose name equals
    // `name` regardless of letter case; empty when no entry matches.
    std::string_view Value(std::string_view name) const;

    // The glyph of a duration token: the token trimmed, looked up and its
    // value converted with the program's whole-number conversion. An
    // unlisted token raises BrimoletError "'' is not a valid integer value".
    int Glyph(std::string_view durationText) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The two tables, built once from the texts above.
const GlyphTable& DurationGlyphs();
const GlyphTable& RestGlyphs();

}  // namespace brimolet
