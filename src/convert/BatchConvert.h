// Many songs at once: `brimolet-convert --convert-to EXT --outdir DIR SONG...`.
//
// The songs are converted in this process on a pool of worker threads, each
// conversion exactly what `-o DIR/<name>.EXT` does alone (its own song value,
// its own synthesizer), so each output is byte for byte the single
// conversion's. A conversion that throws is that song's failure alone.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "song/AtomicOutput.h"

namespace brimolet {

// What one conversion came to: whether it wrote its output, and what it said
// (what its output could not keep, or why it failed), a line each.
struct BatchOutcome {
    bool Ok = false;
    std::string Error;
};

struct BatchJob {
    // Converts one song to an output path; called on the worker threads,
    // several at once.
    std::function<BatchOutcome(const std::string& song, const std::string& output)> Convert;
    std::vector<std::string> Songs;
    std::string Extension;  // the output type, without the dot
    std::string OutputDir;
    int Jobs = 1;           // conversions at a time, at least 1
    bool Progress = false;  // draw a progress bar on err
    // The files the conversion of a song to an output path writes (see
    // ListOutputFiles); empty: the output path alone. It throws
    // BrimoletError when the song cannot be converted there.
    std::function<OutputFiles(const std::string& song, const std::string& output)> List;
    // The signal that stopped the batch, 0 while none (StopSignal): no song
    // starts after it.
    std::function<int()> Stopped;
};

// DIR/<the song's file name without its extension>.EXT
std::string BatchOutputPath(const std::string& outputDir, const std::string& song, const std::string& extension);

// Converts every song, at most job.Jobs at a time (bounded by the songs). Each failing song is
// named on err with its error (its conversion leaves no file; one ended by a
// signal says which). Every file of every song is listed before any runs:
// two songs that would write one file (one's output another's page, say),
// the later one fails without running. Ends with one summary line on out;
// after a stop it counts what finished and names the signal. Returns 0 when
// every song was converted, else 1.
int RunBatch(const BatchJob& job, std::ostream& out, std::ostream& err);

}  // namespace brimolet
