// Device 0: the built-in synthesizer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

class SynthEngine;

// The engine device 0 plays, for the SoundFont that FindSoundFont picks:
// loading it ahead makes the first open quick. Throws as SynthEngine::Shared.
std::shared_ptr<SynthEngine> BuiltInSynthEngine(const std::string& soundFontPath = {});

// Device 0. Every open takes the process's engine and the first audio
// driver of options.AudioDrivers that opens.
class BuiltInSynthBackend : public MidiBackend {
public:
    explicit BuiltInSynthBackend(BuiltInSynthOptions options = {});
    std::vector<std::optional<std::string>> PortNames() override { return {std::string(BuiltInSynthName)}; }
    MidiOpenResult Open(const std::string& portName) override;

private:
    BuiltInSynthOptions options_;
};

}  // namespace brimolet
