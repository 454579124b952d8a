#include "playback/devices/builtin/BuiltInSynthBackend.h"

#include <fluidsynth.h>

#include <utility>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/FluidSynthOutput.h"
#include "playback/devices/builtin/SynthAudioDriver.h"
#include "playback/synth/SynthEngine.h"
#include "playback/synth/SynthLog.h"

namespace brimolet {

namespace {
// The stream's rate when the sound server takes what it is given.
constexpr double StreamRate = 44100.0;
// FluidSynth's highest sample rate.
constexpr double HighestEngineRate = 96000.0;
// FluidSynth starts a message's sound at the next of its 64-frame blocks:
// an engine at twice the stream's rate makes that grid half as coarse
// (0.73 ms at 44.1 kHz); our callback brings it down with a half-band
// filter. A driver that renders from the synthesizer itself plays the
// engine at its own rate, and its sound server converts.
double EngineRate(double frameRate) { return 2 * frameRate <= HighestEngineRate ? 2 * frameRate : frameRate; }

// Frees the driver's settings unless a driver took them.
struct HeldSettings {
    fluid_settings_t* Settings;
    ~HeldSettings() {
        if (Settings) delete_fluid_settings(Settings);
    }
    fluid_settings_t* Take() { return std::exchange(Settings, nullptr); }
};
}  // namespace

std::shared_ptr<SynthEngine> BuiltInSynthEngine(const std::string& soundFontPath) {
    return SynthEngine::Shared(soundFontPath, EngineRate(StreamRate));
}

BuiltInSynthBackend::BuiltInSynthBackend(BuiltInSynthOptions options) : options_(std::move(options)) {
    RouteDriverLogs();
}

MidiOpenResult BuiltInSynthBackend::Open(const std::string&) {
    std::shared_ptr<SynthEngine> engine;
    try {
        engine = BuiltInSynthEngine(options_.SoundFontPath);  // the SoundFont, found and loaded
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
        HeldSettings settings{NewDriverSettings(kind, engine->Settings())};
        if (!settings.Settings) {
            why = capture.Text("not a FluidSynth audio driver");
        } else if (!kind.Prepare(settings.Settings, options_, frameRate, why)) {
            if (why.empty()) why = capture.Text("it could not be readied");
        } else {
            if (!(frameRate > 0.0)) frameRate = StreamRate;
            try {
                engine = SynthEngine::Shared(options_.SoundFontPath, EngineRate(frameRate));
                const double streamRate = kind.RendersThroughCallback ? frameRate : engine->SampleRate();
                if (!(driver = SynthAudioDriver::Open(engine, kind, settings.Take(), streamRate)))
                    why = capture.Text("could not be opened");
            } catch (const BrimoletError& error) {
                why = error.what();
            }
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
