// The text comparisons of the program: song keys, duration names, header
// values and file extensions are ASCII, compared and trimmed the same way.
#pragma once

#include <string>
#include <string_view>

namespace brimolet {

inline constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal apart from the case of ASCII letters.
inline constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Leading and trailing blanks and control characters removed.
inline constexpr std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A message as a terminal or a box shows it: control characters (below a
// blank, and DEL) written as \x1b, so that bytes of a song in a message
// cannot clear a terminal, colour it or cut the text short at a NUL; every
// other byte as it is.
inline std::string ShownControls(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace brimolet
