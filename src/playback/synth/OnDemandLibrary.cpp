/*
 * Opens a shared library on the first symbol request and resolves names in it, turning loader
 * failures into BrimoletError; the mutex lets threads race for the first call, and a failed open
 * leaves the handle null for another try.
 */
#include "playback/synth/OnDemandLibrary.h"

#include <dlfcn.h>

#include <string>

#include "song/BrimoletError.h"

namespace brimolet {

void* OnDemandLibrary::Symbol(const char* name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_) {
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            throw BrimoletError(std::string(purpose_) + " needs " + soname_ + ", which does not load: " +
                                (why ? why : "no reason given"));
        }
    }
    // Discards any older error, so that the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* why = dlerror();
        throw BrimoletError(std::string(soname_) + " lacks " + name + ": " + (why ? why : "no reason given"));
    }
    return address;
}

}  // namespace brimolet
