// brimolet-convert: the command line converter, callable in-process.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "formats/SongFormats.h"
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

// Loads the song at path as opening it in the window does (drawing its
// score); throws BrimoletError where it does not load.
using CheckFunction = void (*)(const std::string& path, const ReadOptions& read, ConversionReport& report);

// What the converter runs with besides its arguments. The converter that
// starts small writes the outputs of text alone: its table has rows without
// an exporter for the pictures and the sound, and no check; what needs them
// is handed with the same arguments to RunElsewhere, the converter that
// draws and plays (its exit status is the run's).
struct ConvertSetup {
    std::span<const OutputType> Types;  // sorted by extension
    CheckFunction Check = nullptr;
    std::function<void()> PrepareDrawing;  // before a batch whose output draws
    std::function<int(const std::vector<std::string>& arguments)> RunElsewhere;
    // Whether this converter reads the song at path; unset: every song. A
    // command with a song it does not read is handed to RunElsewhere.
    std::function<bool(const std::string& path)> ReadsHere;
};

// The whole converter in this process: every output type, --check.
ConvertSetup FullConvertSetup(std::span<const OutputType> types = {});

// Runs the converter on arguments (without the program name), writing to out
// and err; returns the exit status.
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ConvertSetup& setup);
// The same with FullConvertSetup().
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace brimolet
