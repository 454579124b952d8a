// Device 0: the built-in synthesizer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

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
