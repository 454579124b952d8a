// The converter's options, parsed as a small tool parses them (no Qt): long
// options `--name VALUE` or `--name=VALUE`, short ones `-o VALUE` or
// `-oVALUE`, flags alone; `--` ends the options, a lone `-` is a song.
// Arguments are bytes and come back unchanged.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brimolet {

struct CommandOption {
    std::vector<std::string_view> Names;  // one letter: -x (also --x); longer: --name
    bool TakesValue = false;
};

class CommandLine {
public:
    explicit CommandLine(std::initializer_list<CommandOption> options);

    // Parses arguments (without the program name); false with ErrorText()
    // on an unknown option, a missing value or a value after a flag.
    bool Parse(const std::vector<std::string>& arguments);
    const std::string& ErrorText() const { return error_; }

    // By any of the option's names.
    bool IsSet(std::string_view name) const;
    // The last value given (empty when none).
    std::string Value(std::string_view name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    const CommandOption* Find(std::string_view name) const;

    std::vector<CommandOption> options_;
    std::map<const CommandOption*, std::string> values_;  // set options, with their last value
    std::vector<std::string> positional_;
    std::string error_;
};

}  // namespace brimolet
