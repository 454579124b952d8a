// Places in a text file for the readers' messages: line and column from 1.
#pragma once

#include <string>
#include <string_view>

#include "song/BrimoletError.h"

namespace brimolet {

// Line and column of the byte at offset (a byte past the end counts as the
// end of the last line).
inline SongPosition PlaceOf(std::string_view text, std::size_t offset) {
    SongPosition place{{}, 1, 1};
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++place.Line;
            place.Column = 1;
        } else {
            ++place.Column;
        }
    }
    return place;
}

[[noreturn]] inline void FailAt(std::string_view text, std::size_t offset, const std::string& message) {
    throw BrimoletError(message, PlaceOf(text, offset));
}

// A byte as it stands in a message: printable ones as themselves.
inline std::string Shown(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
    return "byte " + std::to_string(u);
}

}  // namespace brimolet
