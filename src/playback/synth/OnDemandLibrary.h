// A shared library the program opens when something first needs it, not at
// start-up: a launch that never plays through the built-in synthesizer maps
// neither it nor the dozens of libraries it brings.
#pragma once

#include <mutex>

namespace brimolet {

class OnDemandLibrary {
public:
    // soname: the file the dynamic loader looks for ("libfluidsynth.so.3");
    // purpose: what needs it, for the message when it is missing.
    OnDemandLibrary(const char* soname, const char* purpose) : soname_(soname), purpose_(purpose) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // The address of a function of the library, which is opened on the first
    // call and stays open. Throws BrimoletError when the library does not
    // open or lacks the name; a later call tries again.
    void* Symbol(const char* name);

private:
    const char* soname_;
    const char* purpose_;
    std::mutex mutex_;
    void* handle_ = nullptr;
};

// Defines `name` with the signature its header declares, forwarding to the
// function of that name in `library` (an OnDemandLibrary&), looked up once.
// The header's declaration makes the compiler check the signature.
#define BRIMOLET_FORWARD_ON_DEMAND(library, Result, name, Parameters, Arguments)                      \
    extern "C" Result name Parameters {                                                                \
        static const auto real = reinterpret_cast<decltype(&name)>((library).Symbol(#name));           \
        return real Arguments;                                                                         \
    }

}  // namespace brimolet
