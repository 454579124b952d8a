/*
 * Feeds the messages of a MidiOutput to a SynthEngine it shares.
 */
#include "playback/synth/SynthEngineOutput.h"

namespace brimolet {

SynthEngineOutput::SynthEngineOutput(std::shared_ptr<SynthEngine> engine) : engine_(std::move(engine)) {}

// Called here because this class's overrides no longer apply in the base destructor.
SynthEngineOutput::~SynthEngineOutput() { ResetAndClose(); }

void SynthEngineOutput::Deliver(std::uint32_t message) { engine_->Send(message); }

void SynthEngineOutput::SilenceDevice() {
    MidiOutput::SilenceDevice();
    engine_->CutAllVoices();
}

}  // namespace brimolet
