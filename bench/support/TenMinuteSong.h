// The long song the editor benchmarks type into: three voices for ten
// minutes at speed 5, eighths (135 ms), quarters and halves, 16 tokens a line.
// MinutesSong(m) is the same music for m minutes.
#pragma once

#include <string>

namespace brimolet::bench {

inline std::string MinutesSong(int minutes, const char* name = "Ten minutes") {
    std::string song = std::string("{\nName: ") + name + "\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n";
    const struct {
        const char* tokens[4];
        int count;
    } voices[] = {{{"  C  8  ", "> D  8  ", "  E  8  ", "  G# 8  "}, minutes * 60000 / 135},
                  {{"< C  4  ", "< G  4  ", "< A  4  ", "< F  4  "}, minutes * 60000 / 270},
                  {{"  E  2  ", "  G  2  ", "  C  2  ", "  A  2  "}, minutes * 60000 / 540}};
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

inline std::string TenMinuteSong() { return MinutesSong(10); }

}  // namespace brimolet::bench
