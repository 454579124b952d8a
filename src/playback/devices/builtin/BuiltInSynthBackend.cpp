#include "playback/devices/builtin/BuiltInSynthBackend.h"

#include <fluidsynth.h>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/FluidSynthOutput.h"
#include "playback/devices/builtin/SynthAudioDriver.h"
#include "playback/synth/SynthEngine.h"
#include "playback/synth/SynthLog.h"

namespace brimolet {

BuiltInSynthBackend::BuiltInSynthBackend(BuiltInSynthOptions options) : options_(std::move(options)) {
    RouteDriverLogs();
}

MidiOpenResult BuiltInSynthBackend::Open(const std::string&) {
    std::shared_ptr<SynthEngine> engine;
    try {
        engine = SynthEngine::Shared(options_.SoundFontPath);
    } catch (const BrimoletError& error) {
        return MidiOpenResult::Failure(MidiResult::NoSoundFont, error.what());
    }
    RouteDriverLogs();
    std::string tried;
    for (const auto& name : options_.AudioDrivers) {
        FluidLogCapture capture;
        std::string why;
        std::unique_ptr<SynthAudioDriver> driver;
        const AudioDriverKind kind = KindOf(name);
        double frameRate = 0.0;
        fluid_settings_t* settings = engine->Settings();
        if (!kind.Prepare(settings, options_, frameRate, why)) {
            if (why.empty()) why = capture.Text("it could not be readied");
        } else if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) == FLUID_FAILED) {
            why = capture.Text("not a FluidSynth audio driver");
        } else if (!(driver = SynthAudioDriver::Open(engine, kind, frameRate))) {
            why = capture.Text("could not be opened");
        }
        if (driver) {
            return MidiOpenResult::Success(std::make_unique<FluidSynthOutput>(engine, std::move(driver), name));
        }
        if (!tried.empty()) tried += "; ";
        tried += name + " (" + why + ")";
    }
    if (tried.empty()) tried = "none";
    return MidiOpenResult::Failure(MidiResult::NoAudioOutput,
                                   MidiResultDescription(MidiResult::NoAudioOutput) + "; tried " + tried);
}

}  // namespace brimolet
