// Repeats and first/second endings of a score played out: the order in
// which its bars sound.
#pragma once

#include <cstddef>
#include <vector>

namespace brimolet {

struct BarMarks {
    bool StartRepeat = false;  // |: before the bar
    int EndRepeat = 0;         // :| after the bar: how often the section sounds (2 for a plain repeat), 0 for none
    std::vector<int> Endings;  // the passes this bar sounds in, when it lies in an ending (1, 2, ...)
    bool EndsEnding = false;   // the last bar of its ending
};

// The bars in playing order. A section repeats from the last start repeat
// before its end, or from the bar after the previous section's end (the
// score's start at first); a bar of an ending sounds only in its passes.
// Each end repeat jumps back as often as it says and no more, so the
// order is finite; it stops at maxBars.
std::vector<std::size_t> PlayOrder(const std::vector<BarMarks>& bars, std::size_t maxBars);

}  // namespace brimolet
