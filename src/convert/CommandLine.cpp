/*
 * Sorts arguments into option values and positional ones, by a table of options fixed at
 * construction. Set options are keyed by their address in that table, so that each name of an
 * option leads to the same value; the table must therefore not grow or be reordered once parsing
 * has begun. Parsing starts from empty results and stops at the first error.
 */
#include "convert/CommandLine.h"

#include <algorithm>

namespace brimolet {

CommandLine::CommandLine(std::initializer_list<CommandOption> options) : options_(options) {}

const CommandOption* CommandLine::Find(std::string_view name) const {
    for (const CommandOption& option : options_)
        if (std::find(option.Names.begin(), option.Names.end(), name) != option.Names.end()) return &option;
    return nullptr;
}

bool CommandLine::IsSet(std::string_view name) const {
    const CommandOption* option = Find(name);
    return option && values_.contains(option);
}

std::string CommandLine::Value(std::string_view name) const {
    const CommandOption* option = Find(name);
    const auto found = option ? values_.find(option) : values_.end();
    return found == values_.end() ? std::string() : found->second;
}

bool CommandLine::Parse(const std::vector<std::string>& arguments) {
    values_.clear();
    positional_.clear();
    error_.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            positional_.insert(positional_.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               arguments.end());
            break;
        }
        // An empty argument counts as positional too. Positional arguments may stand between
        // options.
        if (argument.size() < 2 || argument[0] != '-') {
            positional_.push_back(argument);
            continue;
        }
        const bool isLong = argument[1] == '-';
        std::string_view name = std::string_view(argument).substr(isLong ? 2 : 1);
        std::string_view attached;  // --name=VALUE, -oVALUE
        bool hasAttached = false;
        if (isLong) {
            if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
                attached = name.substr(equals + 1);
                name = name.substr(0, equals);
                hasAttached = true;
            }
        } else if (name.size() > 1) {
            // "-j4" gives the name j and the value 4. An equals sign is not special here: "-o=x"
            // gives the value "=x".
            attached = name.substr(1);
            name = name.substr(0, 1);
            hasAttached = true;
        }
        const CommandOption* option = Find(name);
        if (!option) {
            error_ = "Unknown option '" + std::string(name) + "'.";
            return false;
        }
        const std::string shown = (isLong ? "--" : "-") + std::string(name);
        if (!option->TakesValue) {
            if (hasAttached) {
                // Short flags cannot be joined: "-hx" is refused as the unknown option 'hx'.
                error_ = isLong ? "Unexpected value after '" + shown + "'." : "Unknown option '" + argument.substr(1) + "'.";
                return false;
            }
            // Enters the option with an empty value, which is what IsSet looks for.
            values_[option];
            continue;
        }
        if (hasAttached) {
            values_[option] = std::string(attached);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: "-o --check" names an output
            // called "--check". Advancing i keeps it from being parsed again.
            values_[option] = arguments[++i];
        } else {
            error_ = "Missing value after '" + shown + "'.";
            return false;
        }
    }
    return true;
}

}  // namespace brimolet
