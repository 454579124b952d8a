#include "song/EditedText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brimolet {

namespace {

// A line of the file: its bytes without the line end, the line end, and
// the text an editor shows of it.
struct FileLine {
    std::string_view Body;
    std::string_view End;
    std::string Shown;
};

std::vector<FileLine> SplitFile(std::string_view bytes) {
    std::vector<FileLine> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = bytes.find('\n', start);
        FileLine line;
        if (feed == std::string_view::npos) {
            line.Body = bytes.substr(start);
        } else {
            const bool crlf = feed > start && bytes[feed - 1] == '\r';
            line.Body = bytes.substr(start, feed - start - (crlf ? 1 : 0));
            line.End = bytes.substr(feed - (crlf ? 1 : 0), crlf ? 2 : 1);
        }
        for (char c : line.Body)
            if (c != '\r') line.Shown += c;
        lines.push_back(std::move(line));
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return lines;
}

std::vector<std::string_view> SplitText(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        lines.push_back(text.substr(start, feed == std::string_view::npos ? feed : feed - start));
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return lines;
}

// Above this many cells the lines between the common start and end are
// taken as all new: their text is right either way, only their own line
// ends and stray carriage returns give way to the file's usual ones.
constexpr std::uint64_t MatchCellLimit = std::uint64_t{1} << 24;

// For each edited line, the file line it is (longest common subsequence of
// equal lines), or -1.
std::vector<long> MatchLines(const std::vector<FileLine>& file, const std::vector<std::string_view>& edited) {
    std::vector<long> match(edited.size(), -1);
    std::size_t head = 0;
    while (head < file.size() && head < edited.size() && file[head].Shown == edited[head]) {
        match[head] = static_cast<long>(head);
        ++head;
    }
    std::size_t tail = 0;
    while (tail < file.size() - head && tail < edited.size() - head &&
           file[file.size() - 1 - tail].Shown == edited[edited.size() - 1 - tail]) {
        match[edited.size() - 1 - tail] = static_cast<long>(file.size() - 1 - tail);
        ++tail;
    }
    const std::size_t n = file.size() - head - tail, m = edited.size() - head - tail;
    if (n == 0 || m == 0 || std::uint64_t{n + 1} * (m + 1) > MatchCellLimit) return match;
    // lengths[i][j]: the longest common run of file lines i.. and edited lines j..
    std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lengths[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) =
                file[head + i].Shown == edited[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (file[head + i].Shown == edited[head + j]) {
            match[head + j] = static_cast<long>(head + i);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

}  // namespace

std::string EditableText(std::string_view fileBytes) {
    std::string text;
    text.reserve(fileBytes.size());
    for (char c : fileBytes)
        if (c != '\r') text += c;
    return text;
}

std::string SavedBytes(std::string_view fileBytes, std::string_view editedText) {
    const std::vector<FileLine> file = SplitFile(fileBytes);
    const std::vector<std::string_view> edited = SplitText(editedText);
    std::size_t crlf = 0, lf = 0;
    for (const FileLine& line : file) {
        if (line.End == "\r\n") ++crlf;
        if (line.End == "\n") ++lf;
    }
    const std::string_view usualEnd = crlf > lf ? "\r\n" : "\n";

    const std::vector<long> match = MatchLines(file, edited);
    std::string bytes;
    bytes.reserve(fileBytes.size() + editedText.size() / 8);
    for (std::size_t j = 0; j < edited.size(); ++j) {
        const bool last = j + 1 == edited.size();
        if (match[j] >= 0) {
            const FileLine& line = file[static_cast<std::size_t>(match[j])];
            bytes += line.Body;
            if (!last) bytes += line.End.empty() ? usualEnd : line.End;
        } else {
            bytes += edited[j];
            if (!last) bytes += usualEnd;
        }
    }
    return bytes;
}

}  // namespace brimolet
