// Numbers as the page writers put them in a file: at most two decimals,
// no trailing zeros, no "-0".
#pragma once

#include <cstdio>
#include <string>

namespace brimolet {

inline void AppendNumber(std::string& out, double value) {
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%.2f", value);
    int end = n;
    while (end > 0 && text[end - 1] == '0') --end;
    if (end > 0 && text[end - 1] == '.') --end;
    if (end == 2 && text[0] == '-' && text[1] == '0') {
        out += '0';
        return;
    }
    out.append(text, std::size_t(end));
}

}  // namespace brimolet
