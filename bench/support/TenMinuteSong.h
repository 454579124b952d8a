// The long song the editor benchmarks type into: three voices for ten
// minutes at speed 5, eighths (135 ms), quarters and halves, 16 tokens a line.
#pragma once

#include <string>

namespace brimolet::bench {

inline std::string TenMinuteSong() {
    std::string song = "{\nName: Ten minutes\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n";
    const struct {
        const char* tokens[4];
        int count;
    } voices[] = {{{"  C  8  ", "> D  8  ", "  E  8  ", "  G# 8  "}, 600000 / 135},
                  {{"< C  4  ", "< G  4  ", "< A  4  ", "< F  4  "}, 600000 / 270},
                  {{"  E  2  ", "  G  2  ", "  C  2  ", "  A  2  "}, 600000 / 540}};
    for (int v = 0; v < 3; ++v) {
        song += "@" + std::to_string(v + 1) + " V:0\n";
        for (int n = 0; n < voices[v].count; ++n) {
            song += voices[v].tokens[n % 4];
            if (n % 16 == 15) song += '\n';
        }
        song += '\n';
    }
    return song;
}

}  // namespace brimolet::bench
