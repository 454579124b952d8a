/*
 * Turns a failed read of a song into advice by looking at the shape of the line at fault.
 * ExpectedAt sorts the line by kind (track line, header line, closing brace, note) and picks a
 * fixed sentence. Before the sentences about unreadable integers, it lets MeantNote try to put the
 * parts of a misordered note right. The tests go from the specific to the general, so their order
 * decides the answer. LineOfFile can supply the line from a file, and no state is kept between
 * calls.
 */
#include "app/ErrorExplanation.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "song/TokenFormat.h"

namespace brimolet {

namespace {

// The size test has to come first: with a longer `end` the subtraction would wrap round and substr
// would throw.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The key of a header line, "speed" for "Speed: 5"; empty without a colon.
std::string HeaderKey(std::string_view line) {
    // Nothing is trimmed, so a header line with a blank before its key gives a key that matches
    // neither "speed" nor "rhythm".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return Lower(line.substr(0, colon));
}

// The blank-separated item of a track line that holds `column`.
std::string_view ItemAt(std::string_view line, int column) {
    // For "@1 V:x" and column 4, `at` is 3, the blank before it is at 2 and the line ends at 6, so
    // the item is "V:x".
    const std::size_t at = static_cast<std::size_t>(std::max(column, 1) - 1);
    if (at >= line.size()) return {};
    std::size_t start = line.rfind(' ', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    return line.substr(start, end - start);
}

bool IsLetter(char c) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (u >= 'A' && u <= 'G') || u == 'R';
}
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The note that a near miss at `column` was meant to be, in the loose form
// the text accepts ("f#16" for "#f16", "f16" for "16f", "f#16" for "f16#",
// ">c4" for "c>4"); empty when it is no near miss.
std::string MeantNote(std::string_view line, int column) {
    // Column 1 is index 0, and a column below 1 counts as 1. Blanks are skipped forwards, so a
    // column in the padding before a note still finds the note.
    std::size_t at = static_cast<std::size_t>(std::max(column, 1) - 1);
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    const std::string word(line.substr(at, end - at));
    if (word.size() < 2) return {};
    std::vector<std::string> candidates;
    if (word[0] == '#' && IsLetter(word[1])) candidates.push_back(word.substr(1, 1) + "#" + word.substr(2));
    if (IsDigitChar(word[0])) {
        std::size_t digits = 0;
        while (digits < word.size() && IsDigitChar(word[digits])) ++digits;
        // All that follows the digits moves ahead of them, so "16f#" becomes "f#16". A word of
        // digits alone has no letter to start with and gives no candidate.
        if (digits < word.size() && IsLetter(word[digits]))
            candidates.push_back(word.substr(digits) + word.substr(0, digits));
    }
    if (IsLetter(word[0]) && word.back() == '#' && word.size() > 2)
        candidates.push_back(word.substr(0, 1) + "#" + word.substr(1, word.size() - 2));
    // The whole run of one mark moves ahead of the letter: for "c>>4" `marks` stops at 3, which
    // gives ">>c4".
    if (IsLetter(word[0]) && (word[1] == '>' || word[1] == '<')) {
        std::size_t marks = 1;
        while (marks < word.size() && word[marks] == word[1]) ++marks;
        candidates.push_back(word.substr(1, marks - 1) + word.substr(0, 1) + word.substr(marks));
    }
    // A candidate is a mere rearrangement until FormatNoteLine accepts it. The first accepted one
    // is returned as the user spelled it, not in the formatted form.
    for (const std::string& candidate : candidates)
        if (FormatNoteLine(candidate)) return candidate;
    return {};
}

}  // namespace

std::string ExpectedAt(const std::string& message, std::string_view line, int column) {
    // With the '\r' of a CRLF file left on, "}" would not be recognised below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool trackLine = !line.empty() && line.front() == '@';
    // A track line has a colon too: "@1 V:0" gives the key "@1 v". That is why trackLine is tested
    // before the key further down.
    const std::string key = HeaderKey(line);

    if (message == "Floating point division by zero") {
        if (key == "speed") return "A speed of 0 gives the notes no tempo: the speed is a whole number above 0.";
        return "A duration of 0 has no length: a note lasts 1, 2, 4, 8, 16 or 32 (a whole note to a 32nd).";
    }
    // A note typed in another order, whatever the reader or the score made of it.
    if (!trackLine && key.empty() && line != "{" && line != "}")
        if (const std::string meant = MeantNote(line, column); !meant.empty())
            return "Did you mean \"" + meant +
                   "\"? A note is its octave mark, its letter, then # for a sharp, then its duration.";
    // From here on the message is about an unreadable integer; other messages get no explanation.
    if (!EndsWith(message, "is not a valid integer value")) return {};

    if (line == "}")
        return "The header ends here without a whole number it needs: a Rhythm line such as \"Rhythm: 4/4\" "
               "and a Speed line such as \"Speed: 5\".";
    if (trackLine) {
        // A key that is not there is placed at the line's start.
        const std::string item = column > 1 ? Lower(ItemAt(line, column)) : std::string();
        if (item.rfind("v:", 0) == 0) return "After V: a track line needs a whole number, such as V:0.";
        if (item.rfind('@', 0) == 0) return "A track line starts with @ and its track number, 1 to 9, such as @1.";
        return "A track line needs V: and a whole number after its track number, such as \"@1 V:0\".";
    }
    if (key == "rhythm") return "The rhythm is two whole numbers with a slash between them, such as 4/4.";
    if (key == "speed") return "The speed is a whole number, such as 5.";
    if (!key.empty()) return "A header line needs a key and a whole number as its value here.";
    // What is left has no colon. A blank line, a fault past column 1 or a line of at least 8
    // characters is taken for a note; a short line such as "Name" failing at column 1 is taken for
    // an unfinished header line.
    if (line.find_first_not_of(' ') == std::string_view::npos || column > 1 || line.size() >= 8)
        return "A note is 8 characters: its name, its octave mark and a duration that is a whole number, "
               "such as \"  C  4  \".";
    return "A header line needs a key and a value, such as \"Name: My song\".";
}

std::string LineOfFile(const std::string& path, int number) {
    if (path.empty() || number < 1) return {};
    // Binary mode leaves the '\r' of a CRLF file in the line; ExpectedAt removes it.
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // Each pass overwrites `line`, so the last one read is the one asked for. A file that did not
    // open fails at the first getline, and a number past the end fails at a later one; both give
    // an empty string.
    for (int n = 1; n <= number; ++n)
        if (!std::getline(file, line)) return {};
    // Only a line of a song file's size is shown.
    return line.size() > 4096 ? std::string() : line;
}

}  // namespace brimolet
