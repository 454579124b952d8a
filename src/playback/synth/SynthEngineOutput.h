// The engine as a MIDI output without an audio driver: each message goes to
// the engine at once, and whoever renders pulls the samples (the audio
// exports do, as fast as the machine goes).
#pragma once

#include <cstdint>
#include <memory>

#include "playback/synth/SynthEngine.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

// Dropping an open output resets it, so no note is left on in the engine.
class SynthEngineOutput final : public MidiOutput {
public:
    explicit SynthEngineOutput(std::shared_ptr<SynthEngine> engine);
    ~SynthEngineOutput() override;
    // The engine's gain (VolumeGain).
    void SetVolume(int volume, int voices) override { engine_->SetVolume(volume, voices); }

protected:
    void Deliver(std::uint32_t message) override;
    // The messages, then every voice cut (SynthEngine::CutAllVoices).
    void SilenceDevice() override;
    void Close() override {}

private:
    std::shared_ptr<SynthEngine> engine_;
};

}  // namespace brimolet
