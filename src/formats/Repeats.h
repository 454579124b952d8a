// Repeats, first/second endings and the jumps of a score (D.C., D.S., To
// Coda, Fine) played out: the order in which its bars sound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

class ConversionReport;

// Where a jump goes back to.
enum class JumpTo { None, Start, Segno };
// How far the music plays after a jump: to the end (a plain D.C. or D.S.),
// to the Fine, to the To Coda (then on at the coda), or, where the score
// does not say, to whichever of the Fine and the To Coda comes first.
enum class JumpUntil { End, Fine, Coda, FineOrCoda };

// The jump marks of one bar. Names tie a jump to its segno and a To Coda
// to its coda; an empty name, or one that nothing else has, takes the
// first segno (the next coda).
struct JumpMarks {
    std::optional<std::string> Segno;   // a segno where the bar starts
    std::optional<std::string> Coda;    // a coda where the bar starts
    std::optional<std::string> ToCoda;  // To Coda after the bar
    bool Fine = false;                  // Fine after the bar
    JumpTo Jump = JumpTo::None;         // D.C. or D.S. after the bar
    JumpUntil Until = JumpUntil::End;
    std::string SegnoName;  // of a D.S.

    bool Any() const { return Segno || Coda || ToCoda || Fine || Jump != JumpTo::None; }
    // Takes from other what this bar does not say itself (the marks of one
    // bar written in several parts or voices).
    void Merge(const JumpMarks& other);
};

// The words of a jump as notation programs write them ("D.C. al Fine",
// "Da Capo", "D.S. al Coda", "Dal Segno", "To Coda", "Fine"), in any case,
// with or without dots and spaces; false for any other text.
bool ReadJumpWords(std::string_view words, JumpMarks& marks);

struct BarMarks {
    bool StartRepeat = false;  // |: before the bar
    int EndRepeat = 0;         // :| after the bar: how often the section sounds (2 for a plain repeat), 0 for none
    std::vector<int> Endings;  // the passes this bar sounds in, when it lies in an ending (1, 2, ...)
    bool EndsEnding = false;   // the last bar of its ending
    JumpMarks Jumps;
};

// The bars in playing order. A section repeats from the last start repeat
// before its end, or from the bar after the previous section's end (the
// score's start at first); a bar of an ending sounds only in its passes.
// Each end repeat jumps back as often as it says and no more. After the
// section's repeats a D.C. or D.S. jumps back once; from there the music
// plays without repeats (of endings only the last pass's) up to the Fine,
// or up to the To Coda and on at the coda with repeats again. A jump whose
// segno, Fine, To Coda or coda the score lacks is not taken, and said in
// report. The order is finite; it stops at maxBars (said too).
std::vector<std::size_t> PlayOrder(const std::vector<BarMarks>& bars, std::size_t maxBars,
                                   ConversionReport* report = nullptr);

}  // namespace brimolet
