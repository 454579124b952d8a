// Running the independent tools that check exported files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace brimolet::fixture {

// Debian's interpreter, which has python3-mido and python3-numpy.
inline constexpr const char* SystemPython = "/usr/bin/python3";

inline std::string ScriptPath(const std::string& name) {
    return std::string(BRIMOLET_SOURCE_DIR) + "/tests/playback/" + name;
}

// A file name of its own for each test process, so tests run in parallel.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "brimolet-" + std::to_string(getpid()) + "-" + name;
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The checking scripts print one record a line, its kind first; `read`
// gets the kind and the rest of the line.
template <typename Read>
void ForEachRecord(const std::string& output, Read read) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        read(kind, in);
    }
}

}  // namespace brimolet::fixture
