// Output files written whole or not at all.
//
//     WriteWhole({"out.mid"}, [&](const std::vector<std::string>& temporaries) {
//         WriteBinaryFile(temporaries[0], bytes);  // any writer that takes a path
//     }, songPath);
//
// The writer is handed one temporary file per target, in a hidden folder of
// the set's own beside the target (so that the final rename never crosses
// file systems). Only when it has returned are the files flushed to the disk
// and renamed over their targets; if it throws, or a flush or rename fails,
// the folder is removed with every temporary file and every target keeps
// what it held before. Nothing here knows what is being written, so any file
// of the program can use it.
//
// The folders being written are listed where a signal handler can reach
// them: with RemoveTemporariesOnSignals installed, a conversion that is
// interrupted leaves none behind, however many files it was writing. A
// folder left by a process killed outright (SIGKILL) is removed by the next
// write into the same directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

using WriteTemporaries = std::function<void(const std::vector<std::string>& temporaries)>;

// Every file an export writes, known before it starts, and the files of an
// earlier export of the same output that this one no longer writes (the
// pages of a longer score, say): those are removed together with the
// renames, and kept when anything fails.
struct OutputFiles {
    std::vector<std::string> Files;  // the output first
    std::vector<std::string> Stale;
};

// Writes `targets` through `write`. A target that is a symbolic link has the
// file it points to written (also when that file does not exist yet), the
// link stays; a loop of links is refused. Refused before anything is
// created: a target that is a directory or not a regular file, and a target
// that is the same file as `keep` (the input, also through links or other
// spellings). Throws BrimoletError with the user's message; a message of the
// writer that names a temporary file names its target instead.
void WriteWhole(const std::vector<std::string>& targets, const WriteTemporaries& write, const std::string& keep = {});
// The same, also removing files.Stale when the files are in place.
void WriteWhole(const OutputFiles& files, const WriteTemporaries& write, const std::string& keep = {});

// The same for one file of bytes already in memory.
void WriteBytesWhole(const std::string& target, std::string_view bytes, const std::string& keep = {});

// Writes bytes to the file at path (a temporary of WriteWhole's writer);
// throws BrimoletError "Unable to write to PATH: reason" when it fails.
void WriteBytesFile(const std::string& path, std::string_view bytes);

// The file a target's bytes go to: through symbolic links to the file they
// name (also when it does not exist yet); the target itself when it is no
// link. Throws BrimoletError on a loop of links.
std::string WrittenFile(const std::string& target);

// Throws BrimoletError "OUT is the same file as the song SONG" when both
// paths name one existing file (same device and inode).
void RefuseOverwritingInput(const std::string& input, const std::string& output);

// What a terminating signal does once RemoveTemporariesOnSignals is installed.
enum class OnSignal {
    // Removes every temporary file being written, then ends the process as
    // the signal would have (a single conversion).
    EndProcess,
    // Removes every temporary file being written and carries on: from then
    // on WriteWhole writes nothing ("Stopped by SIGTERM"), and StopSignal()
    // says which signal came, so that a run of many conversions can end
    // itself. A second signal ends the process. A file size limit (SIGXFSZ)
    // fails only the write that passed it.
    Stop,
};

// Handles SIGTERM, SIGINT, SIGHUP and SIGXFSZ, each one that the process does
// not ignore (a signal ignored at start, as nohup does, stays ignored).
// Call once, early in main. Without it, a signal leaves the temporary files.
void RemoveTemporariesOnSignals(OnSignal what);

// The signal that stopped the process under OnSignal::Stop; 0 while none.
int StopSignal();

// "SIGTERM", "SIGINT", ...; "signal N" for one without a name here.
std::string SignalName(int signal);

}  // namespace brimolet
