// The ALSA sequencer's output ports, through RtMidi.
#pragma once

#include <memory>
#include <string>

#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"

class RtMidiOut;

namespace brimolet {

class RtMidiOutput final : public MidiOutput {
public:
    explicit RtMidiOutput(std::shared_ptr<RtMidiOut> port);
    ~RtMidiOutput() override;

protected:
    void Deliver(std::uint32_t message) override;
    void Close() override;

private:
    std::shared_ptr<RtMidiOut> port_;
};

// The sequencer's output ports. Without a sequencer (no /dev/snd/seq)
// there are none; that is not an error.
class AlsaSequencerBackend : public MidiBackend {
public:
    explicit AlsaSequencerBackend(std::string clientName = "Brimolet");
    std::vector<std::optional<std::string>> PortNames() override;
    MidiOpenResult Open(const std::string& portName) override;

private:
    MidiOpenResult OpenWith(const std::string& portName, bool fresh);
    std::string clientName_;
    std::shared_ptr<RtMidiOut> client_;  // kept between opens, shared with the open output
};

}  // namespace brimolet
