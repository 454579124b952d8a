// What FluidSynth and the libraries under it say, kept for our error texts.
//
// FluidSynth reports its errors through its log, and the SoundFont loader's
// library logs through GLib. Both go into the capture of the thread that
// made the call, and from there into our error text. What FluidSynth says
// while no capture listens (a real-time thread that may not raise its
// priority, say) is dropped, never printed, unless a handler for it is set;
// GLib's other messages keep their usual way. An audio driver adds the
// libraries it uses (ALSA's) through Active().
#pragma once

#include <string>

namespace brimolet {

class FluidLogCapture {
public:
    FluidLogCapture();
    ~FluidLogCapture();
    FluidLogCapture(const FluidLogCapture&) = delete;
    FluidLogCapture& operator=(const FluidLogCapture&) = delete;

    void Add(const char* prefix, const char* message) {
        if (text_.size() > 2000) return;
        if (!text_.empty()) text_ += "; ";
        text_ += prefix;
        text_ += message ? message : "";
    }
    std::string Text(const std::string& otherwise) const { return text_.empty() ? otherwise : text_; }

    // The capture listening on this thread; null when none does.
    static FluidLogCapture* Active();

private:
    FluidLogCapture* previous_;
    std::string text_;
};

// Throws BrimoletError "FluidSynth: <what> failed: <what was captured>" for
// a result of FLUID_FAILED.
void Check(int result, const char* what, const FluidLogCapture& capture);

// Who hears FluidSynth's errors (and panics) that come while no capture
// listens on the thread: on an audio driver's thread they mean its output
// failed. Null (the default): they are dropped.
void SetUncapturedFluidErrorHandler(void (*handler)(const char* message));

}  // namespace brimolet
