// A plain sentence of what was expected where a song did not read, shown
// under the reader's own message (which stays as it is: files and callers
// rely on it).
#pragma once

#include <string>
#include <string_view>

namespace brimolet {

// What the reader expected at `column` (from 1) of `line`, the text of the
// line at fault, for the reader's `message`; empty when there is nothing
// plainer to say.
std::string ExpectedAt(const std::string& message, std::string_view line, int column);

// The text of line `number` (from 1) of the file at `path`, without its
// line end; empty when it cannot be read.
std::string LineOfFile(const std::string& path, int number);

}  // namespace brimolet
