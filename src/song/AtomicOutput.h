// Output files written whole or not at all.
//
//     WriteWhole({"out.mid"}, [&](const std::vector<std::string>& temporaries) {
//         WriteBinaryFile(temporaries[0], bytes);  // any writer that takes a path
//     }, songPath);
//
// The writer is handed one temporary file per target, in the target's own
// folder (so that the final rename never crosses file systems). Only when it
// has returned are the files flushed to the disk and renamed over their
// targets; if it throws, or a flush or rename fails, every temporary file is
// removed and every target keeps what it held before. Nothing here knows
// what is being written, so any file of the program can use it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

using WriteTemporaries = std::function<void(const std::vector<std::string>& temporaries)>;

// Writes `targets` through `write`. A target that is a symbolic link has the
// file it points to replaced, the link stays. Refused before anything is
// created: a target that is a directory or not a regular file, and a target
// that is the same file as `keep` (the input, also through links or other
// spellings). Throws BrimoletError with the user's message; a message of the
// writer that names a temporary file names its target instead.
void WriteWhole(const std::vector<std::string>& targets, const WriteTemporaries& write, const std::string& keep = {});

// The same for one file of bytes already in memory.
void WriteBytesWhole(const std::string& target, std::string_view bytes, const std::string& keep = {});

// Throws BrimoletError "OUT is the same file as the song SONG" when both
// paths name one existing file (same device and inode).
void RefuseOverwritingInput(const std::string& input, const std::string& output);

}  // namespace brimolet
