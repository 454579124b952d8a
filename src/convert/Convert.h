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
// is about no song; control characters shown escaped (ShownControls).
std::string ErrorWithPlace(const BrimoletError& error);

// What the converter runs with besides its arguments.
struct ConvertSetup {
    std::span<const OutputType> Types;  // the output types; empty: OutputTypes()
};

// Runs the converter on arguments (without the program name), writing to out
// and err; returns the exit status.
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ConvertSetup& setup = {});

}  // namespace brimolet
