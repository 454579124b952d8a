// The one error type of the program.
#pragma once

#include <stdexcept>

namespace brimolet {

// Every failure of the program travels as one of these, carrying the text
// the user sees.
class BrimoletError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brimolet
