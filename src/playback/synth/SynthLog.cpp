/*
 * Routes what FluidSynth and GLib log on a thread into the innermost FluidLogCapture alive there,
 * so that Check can put the text into the error it throws. The log functions are set for the whole
 * process, when the first capture is built, while the capture they look up is kept per thread.
 * Captures nest through previous_.
 */
#include "playback/synth/SynthLog.h"

#include <fluidsynth.h>
#include <glib.h>

#include <atomic>
#include <mutex>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

thread_local FluidLogCapture* activeCapture = nullptr;
std::atomic<void (*)(const char*)> uncapturedError{nullptr};

void KeepLogMessage(int level, const char* message, void*) {
    if (activeCapture) activeCapture->Add(level == FLUID_WARN ? "warning: " : "", message);
    else if (level == FLUID_ERR || level == FLUID_PANIC)
        if (auto* handler = uncapturedError.load(std::memory_order_acquire)) handler(message);
}

void KeepGlibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (activeCapture) activeCapture->Add("", message);
    else g_log_default_handler(domain, level, message, data);
}

// Runs from the constructor of a capture, so a handler given to SetUncapturedFluidErrorHandler
// hears nothing before one has been built.
void RouteLibraryLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_ERR, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_WARN, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        g_log_set_default_handler(KeepGlibMessage, nullptr);
    });
}

}  // namespace

FluidLogCapture::FluidLogCapture() : previous_(activeCapture) {
    RouteLibraryLogs();
    activeCapture = this;
}

// Puts the outer capture back, which holds only if captures end in reverse order, on the thread
// that built them.
FluidLogCapture::~FluidLogCapture() { activeCapture = previous_; }

FluidLogCapture* FluidLogCapture::Active() { return activeCapture; }

void Check(int result, const char* what, const FluidLogCapture& capture) {
    if (result == FLUID_FAILED)
        throw BrimoletError(std::string("FluidSynth: ") + what + " failed: " + capture.Text("no reason given"));
}

void SetUncapturedFluidErrorHandler(void (*handler)(const char* message)) {
    uncapturedError.store(handler, std::memory_order_release);
}

}  // namespace brimolet
