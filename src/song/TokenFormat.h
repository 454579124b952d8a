// Note lines as people type them, put into the reader's 8-character tokens:
// "c4" becomes "  C  4  ", "C 8." "  C  8. ", "r16" "  R 16  ", ">c2"
// "> C  2  ". Also the kinds of lines, as the reader tells them apart, for
// whoever colours or formats a song's text line by line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

enum class LineKind {
    Empty,
    HeaderStart,  // exactly "{"
    HeaderEnd,    // exactly "}"
    Header,       // any line between them
    Track,        // "@" first
    Notes,        // any other line: 8-character tokens
    AfterEnd,     // at or after a Ctrl-Z that starts a line: not read
};

// What the kind of a line depends on: the lines before it.
struct LineContext {
    bool InHeader = false;
    bool Ended = false;
};

// The kind of `line` (without its line end); `context` moves on past it.
LineKind ClassifyLine(std::string_view line, LineContext& context);

// The note line with each loosely typed note or rest in the 8-character form
// and blanks between tokens dropped; tokens already in that form are kept
// byte for byte, so a line of them comes back unchanged. Nothing when a part
// of the line is neither (a word, a note without its duration, a duration of
// three digits): such a line is left for the reader to report.
//
// A loose note: an optional octave mark (">", ">>", "<", "<<"), the letter
// A to G in either case or R for a rest, an optional "#", blanks, a duration
// of one or two digits, an optional "." and an optional tie ("=" or "|").
std::optional<std::string> FormatNoteLine(std::string_view line);
// The same, also giving the column (from 1) in `line` where each token of
// the result began, so that a place in the result can be told in the line.
std::optional<std::string> FormatNoteLine(std::string_view line, std::vector<int>& tokenColumns);

// Every note line of a song's text (lines end at "\n") through
// FormatNoteLine; header, track and other lines, and note lines that do not
// format, stay as they are.
std::string FormatSongText(std::string_view text);

}  // namespace brimolet
