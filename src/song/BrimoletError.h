// The one error type of the program.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace brimolet {

// Where an error lies in a song file. Lines and columns count from 1; 0 when
// the error belongs to no place in particular (a file that does not open).
struct SongPosition {
    std::string Song;  // the path the song was loaded from; empty for a song in memory
    int Line = 0;
    int Column = 0;  // of the first byte of the token or value at fault
};

// Every failure of the program travels as one of these, carrying the text
// the user sees. An error from loading a song also says where it lies; the
// text itself never includes the place.
//
// A NUL byte in the message (a song's bytes quoted in it) is kept as the
// text \x00: what() is a C string and would end there.
class BrimoletError : public std::runtime_error {
public:
    explicit BrimoletError(const char* message) : std::runtime_error(message) {}
    explicit BrimoletError(const std::string& message) : std::runtime_error(WithoutNul(message)) {}
    BrimoletError(const std::string& message, SongPosition where)
        : std::runtime_error(WithoutNul(message)), where_(std::move(where)) {}

    const SongPosition& Where() const { return where_; }

private:
    static std::string WithoutNul(const std::string& message) {
        if (message.find('\0') == std::string::npos) return message;
        std::string kept;
        for (const char c : message) kept += c == '\0' ? std::string("\\x00") : std::string(1, c);
        return kept;
    }

    SongPosition where_;
};

}  // namespace brimolet
