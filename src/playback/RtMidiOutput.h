// The system's MIDI ports through RtMidi (ALSA sequencer, JACK).
#pragma once

#include <memory>
#include <string>

#include "playback/MidiOutput.h"

class RtMidiOut;

namespace brimolet {

enum class RtMidiSystem { AlsaSequencer, Jack };

class JackGraphWatch;

class RtMidiOutput final : public MidiOutput {
public:
    // watch: for a JACK port, what lets the close wait for the last
    // messages to leave (RtMidi hands them to JACK one cycle later).
    explicit RtMidiOutput(std::shared_ptr<RtMidiOut> port, std::shared_ptr<JackGraphWatch> watch = nullptr);
    ~RtMidiOutput() override;

protected:
    void Deliver(std::uint32_t message) override;
    void Close() override;

private:
    std::shared_ptr<RtMidiOut> port_;
    std::shared_ptr<JackGraphWatch> watch_;
};

// The output ports of one MIDI system. A system that cannot start (no
// /dev/snd/seq, no JACK server) has no ports; that is not an error.
class RtMidiBackend : public MidiBackend {
public:
    explicit RtMidiBackend(RtMidiSystem system, std::string clientName = "Brimolet");
    ~RtMidiBackend() override;
    std::vector<std::optional<std::string>> PortNames() override;
    MidiOpenResult Open(const std::string& portName) override;

private:
    MidiOpenResult OpenWith(const std::string& portName, bool fresh);
    RtMidiSystem system_;
    std::string clientName_;
    std::shared_ptr<RtMidiOut> client_;  // kept between opens, shared with the open output
    std::shared_ptr<JackGraphWatch> watch_;
};

// The number of bytes a short message with this status byte carries.
int ShortMessageLength(std::uint32_t status);

}  // namespace brimolet
