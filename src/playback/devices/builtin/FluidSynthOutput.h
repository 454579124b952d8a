// The built-in synthesizer: FluidSynth with a General MIDI SoundFont.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/timeline/MidiOutput.h"
#include "song/BrimoletError.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace brimolet {

struct SynthEngineOptions {
    double SampleRate = 44100.0;
    // FluidSynth's own threads for the voices; more than one pays off when
    // rendering as fast as possible.
    int CpuCores = 1;
    // Whether FluidSynth's threads ask for real-time priority: live playback
    // wants it, offline rendering has no deadline.
    bool RealtimePriority = true;
};

// A FluidSynth synthesizer with one SoundFont loaded and no audio driver:
// the built-in synthesizer's devices give it one, offline rendering pulls
// samples from it. Samples are read when a program first selects them.
class SynthEngine {
public:
    // Loads the SoundFont at that path; throws BrimoletError with
    // FluidSynth's own account of what failed.
    explicit SynthEngine(const std::string& soundFontPath, const SynthEngineOptions& options = {});
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // The engine of the process for the SoundFont that FindSoundFont(explicitPath)
    // picks, loaded at the first call and kept: loading takes a noticeable
    // time for a large SoundFont. Throws SoundFontNotFound or BrimoletError.
    static std::shared_ptr<SynthEngine> Shared(const std::string& explicitPath = {});

    const std::string& SoundFontPath() const { return path_; }
    double SampleRate() const { return sampleRate_; }

    // One packed short message, decoded into FluidSynth's calls. Like every
    // send, its result is not reported.
    void Send(std::uint32_t message);

    // The gain of the volume control's value (VolumeGain): the sounding
    // notes follow at once.
    void SetVolume(int volume, int voices);

    // Interleaved stereo frames into a buffer of 2 * count samples; throws
    // BrimoletError with FluidSynth's account when it fails.
    void RenderFloat(float* frames, int count);
    void RenderS16(std::int16_t* frames, int count);
    // Voices still sounding (a release tail ends when none is left).
    int ActiveVoices() const;

    fluid_synth_t* Synth() const { return synth_; }
    fluid_settings_t* Settings() const { return settings_; }

private:
    std::string path_;
    double sampleRate_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

// An audio driver of FluidSynth playing an engine (defined where it is
// made).
class SynthAudioDriver;

// An output on an engine; with an audio driver it plays through it,
// without one it only feeds the engine. Dropping an open output resets it,
// so no note is left on in the shared engine.
class FluidSynthOutput final : public MidiOutput {
public:
    explicit FluidSynthOutput(std::shared_ptr<SynthEngine> engine);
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

// Waits up to `bound` for the audio drivers that closed outputs left to
// finish their teardown; true when none is left. The process waits so, for
// 100 ms at most, when it ends.
bool FinishAudioTeardowns(std::chrono::milliseconds bound);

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
