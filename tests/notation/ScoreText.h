// Measures written as short text for tests: "4" a quarter, "8." a dotted
// eighth, "~" tied to the next, "r4" a quarter rest, "R" the whole-bar
// rest, "3(" and ")" around a tuplet's symbols, "|" between measures.
#pragma once

#include <string>

#include "notation/Score.h"
#include "notation/SongScore.h"
#include "song/SongLoader.h"

namespace brimolet::notation::test {

inline std::string TypeText(int type) { return type >= 0 ? std::to_string(1 << type) : type == -1 ? "B" : "L"; }

inline std::string MeasureText(const Measure& measure) {
    std::string text;
    for (int i = 0; i < static_cast<int>(measure.Symbols.size()); ++i) {
        const Symbol& s = measure.Symbols[static_cast<std::size_t>(i)];
        if (!text.empty()) text += ' ';
        if (s.Tuplet >= 0 && measure.Tuplets[static_cast<std::size_t>(s.Tuplet)].First == i)
            text += std::to_string(measure.Tuplets[static_cast<std::size_t>(s.Tuplet)].Actual) + "(";
        if (s.WholeBarRest) {
            text += "R";
        } else {
            if (s.Rest) text += "r";
            text += TypeText(s.Type) + std::string(static_cast<std::size_t>(s.Dots), '.');
        }
        if (s.TieStart) text += "~";
        if (s.Tuplet >= 0 && measure.Tuplets[static_cast<std::size_t>(s.Tuplet)].Last == i) text += ")";
    }
    return text;
}

inline std::string PartText(const Part& part) {
    std::string text;
    for (const Measure& m : part.Measures) text += (text.empty() ? "" : " | ") + MeasureText(m);
    return text;
}

// The model of a song text's first track.
inline Score ScoreOfText(const std::string& text) { return ScoreOfSong(ReadSong(text, 50)); }

// A header block and the first track's line; `more` goes into the block.
inline std::string Header(const std::string& rhythm, const std::string& more = "") {
    return "{\nName: t\nRhythm: " + rhythm + "\nSpeed: 5\n" + more + "}\n@1 V:0\n";
}

}  // namespace brimolet::notation::test
