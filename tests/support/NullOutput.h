// A device that drops everything it is sent.
#pragma once

#include <string>

#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

class NullOutput : public MidiOutput {
protected:
    void Deliver(std::uint32_t) override {}
    void Close() override {}
};

// One port of the given name whose outputs are NullOutputs.
class NullBackend : public MidiBackend {
public:
    explicit NullBackend(std::string name = "No output") : name_(std::move(name)) {}
    std::vector<std::optional<std::string>> PortNames() override { return {name_}; }
    MidiOpenResult Open(const std::string&) override { return MidiOpenResult::Success(std::make_unique<NullOutput>()); }

private:
    std::string name_;
};

}  // namespace brimolet
