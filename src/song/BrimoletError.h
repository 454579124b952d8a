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
class BrimoletError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    BrimoletError(const std::string& message, SongPosition where)
        : std::runtime_error(message), where_(std::move(where)) {}

    const SongPosition& Where() const { return where_; }

private:
    SongPosition where_;
};

}  // namespace brimolet
