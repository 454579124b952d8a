// Where a note stands across the screen score: its pixel column, worked out
// from its start time wherever the score needs it (the song holds times, not
// pixels). Standard C++ only, header-only, so that the text exports, which
// link no Qt, write the same columns as the screen shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "song/TrackStore.h"

namespace brimolet {

// The column of a time (ms from the start of the song): the time divided by
// 3, rounded to the nearest whole number (an exact half to the even
// neighbour), plus 80. So 67.5 ms stands at 102 (22.5 to 22) and 202.5 ms at
// 148 (67.5 to 68).
//
// In doubles, and exact: below 2^52 ms a time t is a multiple of its own ulp
// (at most 0.5), so t / 3 is either a half-integer, which a double holds
// exactly, or at least ulp/3 away from every half-integer, farther than the
// division's rounding moves it. The quotient thus rounds like the exact one.
// Beyond that, and for columns outside 32 bits, the column saturates (a time
// that is no number counts as the last column).
inline std::int32_t ColumnOfTime(double timeMs) {
    const double steps = std::rint(timeMs / 3);  // the default rounding: ties to even
    constexpr double lowest = double{std::numeric_limits<std::int32_t>::min()} - 80;
    constexpr double highest = double{std::numeric_limits<std::int32_t>::max()} - 80;
    if (!(steps <= highest)) return std::numeric_limits<std::int32_t>::max();
    if (steps < lowest) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(steps) + 80);
}

// The bits of a double as a whole number and back (std::bit_cast, which
// the C++ library of Debian 12's Emscripten does not have).
inline std::uint64_t BitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline double DoubleOf(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The earliest time at `column` or right of it: ColumnOfTime(t) < column
// exactly when t < ColumnStartTime(column). Lets a search over a track's
// records compare start times instead of working out a column at each step
// (columns never decrease as time goes on).
inline double ColumnStartTime(std::int64_t column) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (column <= std::numeric_limits<std::int32_t>::min()) return -infinity;
    if (column > std::numeric_limits<std::int32_t>::max()) return infinity;
    // The half step before the column's own: 3 (k - 1/2) belongs to column k
    // when k is even, to the one before when k is odd (ties to even).
    const std::int64_t steps = column - 80;
    const double half = 3.0 * static_cast<double>(steps) - 1.5;  // exact: well inside 2^52
    // For an odd column the next double up (half is never 0 then), without a
    // branch on the parity, which a song's columns make a coin toss.
    const auto odd = static_cast<std::uint64_t>(steps & 1);
    const std::uint64_t bits = BitsOf(half);
    return DoubleOf(half > 0 ? bits + odd : bits - odd);
}

// The column of record `index` of a track (0 <= index < EventCount()): the
// column of its note's start. A note's note-off stands with its note-on,
// which sits at the even slot before it.
inline std::int32_t RecordColumn(const Track& track, std::int32_t index) {
    return ColumnOfTime(track.Events[static_cast<std::size_t>(index & ~1)].StartTime);
}

}  // namespace brimolet
