// The system's MIDI ports through RtMidi (ALSA sequencer, JACK).
#pragma once

#include <memory>
#include <string>

#include "playback/MidiOutput.h"

class RtMidiOut;

namespace brimolet {

enum class RtMidiSystem { AlsaSequencer, Jack };

class RtMidiOutput final : public MidiOutput {
public:
    explicit RtMidiOutput(std::unique_ptr<RtMidiOut> port);
    ~RtMidiOutput() override;

protected:
    void Deliver(std::uint32_t message) override;
    void Close() override;

private:
    std::unique_ptr<RtMidiOut> port_;
};

// The output ports of one MIDI system. A system that cannot start (no
// /dev/snd/seq, no JACK server) has no ports; that is not an error.
class RtMidiBackend : public MidiBackend {
public:
    explicit RtMidiBackend(RtMidiSystem system, std::string clientName = "Brimolet");
    std::vector<std::optional<std::string>> PortNames() override;
    MidiOpenResult Open(const std::string& portName) override;

private:
    RtMidiSystem system_;
    std::string clientName_;
};

// The number of bytes a short message with this status byte carries.
int ShortMessageLength(std::uint32_t status);

}  // namespace brimolet
