// The built-in synthesizer as a live MIDI output: an engine played through
// one of FluidSynth's audio drivers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/synth/SynthEngine.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

// An audio driver of FluidSynth playing an engine (SynthAudioDriver.h).
class SynthAudioDriver;

// An output on an engine, playing through an audio driver (offline
// rendering feeds an engine through SynthEngineOutput instead). Dropping an
// open output resets it, so no note is left on in the shared engine.
class FluidSynthOutput final : public MidiOutput {
public:
    FluidSynthOutput(std::shared_ptr<SynthEngine> engine, std::unique_ptr<SynthAudioDriver> driver,
                     std::string driverName);
    ~FluidSynthOutput() override;
    // The audio driver that plays, empty without one.
    const std::string& AudioDriverName() const { return driverName_; }
    // Once the driver's audio output has failed (its sound server went
    // away), what happened, naming the device; the handler hears it then,
    // on the driver's thread.
    std::string LostReason() const override;
    void SetLostHandler(std::function<void()> handler) override;
    // The engine's gain (VolumeGain).
    void SetVolume(int volume, int voices) override { engine_->SetVolume(volume, voices); }

    // With a driver that renders through our callback, HandoverLeadMs: each
    // message is rendered at the frame of its due moment.
    double LeadMs() const override;
    // Once its audio stream has started taking sound.
    bool Flowing() const override;

protected:
    void Deliver(std::uint32_t message) override;
    void DeliverAt(std::uint32_t message, double dueMs) override;
    void SilenceDevice() override;
    // The driver stops taking sound from the engine at once; its own
    // teardown (which can wait on the sound server for seconds) finishes
    // on a thread of its own.
    void Close() override;

private:
    std::shared_ptr<SynthEngine> engine_;
    std::unique_ptr<SynthAudioDriver> driver_;
    std::string driverName_;
    bool direct_ = false;  // a silence goes straight to the engine
};

}  // namespace brimolet
