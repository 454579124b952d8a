// brimolet-convert: the command line converter, callable in-process.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "song/BrimoletError.h"

namespace brimolet {

struct OutputType;

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // a song did not load or an output failed
inline constexpr int ExitUsage = 2;

// An error as the converter prints it: SONG:LINE:COLUMN: message as
// compilers do, SONG: message when it has no line, the message alone when it
// is about no song.
std::string ErrorWithPlace(const BrimoletError& error);

// Runs the converter on arguments (without the program name), writing to out
// and err; returns the exit status.
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
// The same with another table of output types (the tests' own).
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               std::span<const OutputType> types);

}  // namespace brimolet
