// A song file's bytes as an editor shows them, and the bytes to save after
// the text was edited: every line the edit did not touch is written back
// byte for byte with its own line end, and new or changed lines take the
// file's usual line end.
#pragma once

#include <string>
#include <string_view>

namespace brimolet {

// The file's text with lines ending at "\n" and no carriage returns, which
// is also what the reader reads of it (it drops every carriage return).
std::string EditableText(std::string_view fileBytes);

// The bytes to save when `fileBytes` was shown through EditableText and the
// text is now `editedText` (lines ending at "\n", in the file's encoding).
// Lines equal to a line of the file (found by the longest common run of
// lines) keep that line's bytes, stray carriage returns included, and its
// line end; the others end as most lines of the file do ("\r\n" or "\n";
// "\n" for a file without line ends). The last line ends as the text does.
std::string SavedBytes(std::string_view fileBytes, std::string_view editedText);

}  // namespace brimolet
