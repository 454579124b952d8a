// Many songs at once: `brimolet-convert --convert-to EXT --outdir DIR SONG...`.
//
// Each song is converted by a process of its own, the converter program run
// as `PROGRAM -o DIR/<name>.EXT [options] -- SONG`: the reader fills one
// process-wide track store and the synthesizer and Qt keep process-wide
// state, so separate processes are what lets conversions run side by side
// without sharing any of it, and each output is byte for byte what the
// single conversion writes. A crash in one song is that song's failure.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "song/AtomicOutput.h"

namespace brimolet {

struct BatchJob {
    std::string Program;  // the converter to run for each song
    std::vector<std::string> Songs;
    std::string Extension;  // the output type, without the dot
    std::string OutputDir;
    std::vector<std::string> Options;  // handed to each conversion as they are (--volume 80 ...)
    int Jobs = 1;                      // conversions at a time, at least 1
    bool Progress = false;             // draw a progress bar on err
    // The files the conversion of a song to an output path writes (see
    // ListOutputFiles); empty: the output path alone. It throws
    // BrimoletError when the song cannot be converted there.
    std::function<OutputFiles(const std::string& song, const std::string& output)> List;
};

// DIR/<the song's file name without its extension>.EXT
std::string BatchOutputPath(const std::string& outputDir, const std::string& song, const std::string& extension);

// Converts every song, at most job.Jobs at a time. Each failing song is
// named on err with its error (its conversion leaves no file; one ended by a
// signal says which). Every file of every song is listed before any runs:
// two songs that would write one file (one's output another's page, say),
// the later one fails without running. Ends with one summary line on out.
// Returns 0 when every song was converted, else 1.
int RunBatch(const BatchJob& job, std::ostream& out, std::ostream& err);

}  // namespace brimolet
