/*
 * Sorts the lines of a song's text into kinds and rewrites loosely typed note lines as 8-character
 * tokens. FormatSongText walks the text with one LineContext, so lines must be classified in order
 * from the first; a line of kind Notes goes on to FormatNoteLine. There each position is tried as
 * a finished token, then as a blank, then as a loose note, and a single failure gives up the whole
 * line.
 */
#include "song/TokenFormat.h"

#include <exception>

#include "song/IntegerText.h"
#include "song/TrackStore.h"

namespace brimolet {

namespace {

constexpr char CtrlZ = 26;

bool IsNoteName(std::string_view name) {
    if (name == "R ") return true;
    for (std::string_view row : NoteNames)
        if (row == name) return true;
    return false;
}

// A token exactly as this formatter writes it, or as the reader reads it
// without complaint with the usual marks: kept as it stands.
bool IsFormedToken(std::string_view token) {
    // Near the end of a line substr gives fewer than 8 characters; such a remainder is left to the
    // blank and loose-note cases.
    if (token.size() != 8) return false;
    const std::string_view octave = token.substr(0, 2);
    if (octave != "  " && octave != "> " && octave != "< " && octave != ">>" && octave != "<<") return false;
    if (!IsNoteName(token.substr(2, 2))) return false;
    try {
        // TextToInt throws on text that is no number, which counts here as not formed. Zero and
        // negative durations parse but are turned down as well.
        if (TextToInt(token.substr(4, 2)) <= 0) return false;
    } catch (const std::exception&) {
        return false;
    }
    return (token[6] == ' ' || token[6] == '.') && (token[7] == ' ' || token[7] == '=' || token[7] == '|');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsNoteLetter(char c) {
    const char u = UpperLetter(c);
    return (u >= 'A' && u <= 'G') || u == 'R';
}

// One loose note from `at`; the 8-character token, and `at` past it.
std::optional<std::string> LooseToken(std::string_view line, std::size_t& at) {
    std::size_t p = at;
    std::string token(8, ' ');
    if (p < line.size() && (line[p] == '>' || line[p] == '<')) {
        token[0] = line[p++];
        if (p < line.size() && line[p] == token[0]) token[1] = line[p++];
        while (p < line.size() && line[p] == ' ') ++p;
    }
    if (p >= line.size() || !IsNoteLetter(line[p])) return std::nullopt;
    token[2] = UpperLetter(line[p++]);
    if (p < line.size() && line[p] == '#' && token[2] != 'R') token[3] = line[p++];
    while (p < line.size() && line[p] == ' ') ++p;
    const std::size_t digits = p;
    while (p < line.size() && IsDigit(line[p])) ++p;
    if (p == digits || p - digits > 2) return std::nullopt;
    // A single digit goes into the right-hand duration place: "c4" gives "  C  4  ", "c16" gives "
    // C 16  ".
    if (p - digits == 1) {
        token[5] = line[digits];
    } else {
        token[4] = line[digits];
        token[5] = line[digits + 1];
    }
    if (p < line.size() && line[p] == '.') token[6] = line[p++];
    if (p < line.size() && (line[p] == '=' || line[p] == '|')) token[7] = line[p++];
    // The next token may follow at once; anything else is no note.
    if (p < line.size() && line[p] != ' ' && line[p] != '>' && line[p] != '<' && !IsNoteLetter(line[p]))
        return std::nullopt;
    // `at` moves only on success, so a caller that gets nothing back still stands at the start of
    // the bad note.
    at = p;
    return token;
}

}  // namespace

LineKind ClassifyLine(std::string_view line, LineContext& context) {
    // Once Ended is set, a later line is AfterEnd whatever it holds, so a context must not be
    // reused for another text.
    if (context.Ended || (!line.empty() && line.front() == CtrlZ)) {
        context.Ended = true;
        return LineKind::AfterEnd;
    }
    // A Ctrl-Z inside a line ends it there.
    line = line.substr(0, line.find(CtrlZ));
    if (line.empty()) return LineKind::Empty;
    if (line == "{") {
        context.InHeader = true;
        return LineKind::HeaderStart;
    }
    if (line == "}") {
        context.InHeader = false;
        return LineKind::HeaderEnd;
    }
    if (context.InHeader) return LineKind::Header;
    if (line.front() == '@') return LineKind::Track;
    return LineKind::Notes;
}

std::optional<std::string> FormatNoteLine(std::string_view line) {
    std::vector<int> columns;
    return FormatNoteLine(line, columns);
}

std::optional<std::string> FormatNoteLine(std::string_view line, std::vector<int>& tokenColumns) {
    tokenColumns.clear();
    if (line.find(CtrlZ) != std::string_view::npos) return std::nullopt;
    std::string formatted;
    formatted.reserve(line.size() + 8);
    std::size_t at = 0;
    while (at < line.size()) {
        // Tried before blanks are skipped, because a finished token may itself begin with blanks:
        // skipping them first would report column 3 instead of 1 for a line starting "  C  4  ".
        if (IsFormedToken(line.substr(at, 8))) {
            tokenColumns.push_back(static_cast<int>(at) + 1);
            formatted += line.substr(at, 8);
            at += 8;
        } else if (line[at] == ' ') {
            ++at;
        } else if (const std::size_t start = at; std::optional<std::string> token = LooseToken(line, at)) {
            tokenColumns.push_back(static_cast<int>(start) + 1);
            formatted += *token;
        } else {
            return std::nullopt;
        }
    }
    return formatted;
}

std::string FormatSongText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    LineContext context;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // Without a further line end substr takes the rest. A text that ends in "\n" gets one last
        // empty line here and so keeps its line end.
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        std::optional<std::string> formatted;
        if (ClassifyLine(line, context) == LineKind::Notes) formatted = FormatNoteLine(line);
        result += formatted ? std::string_view(*formatted) : line;
        if (end == std::string_view::npos) break;
        result += '\n';
        start = end + 1;
    }
    return result;
}

}  // namespace brimolet
