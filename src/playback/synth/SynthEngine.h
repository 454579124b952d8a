// The built-in synthesizer's engine: FluidSynth with a General MIDI
// SoundFont, played live by the built-in device and rendered offline by
// the audio exports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // picks, at that sample rate, loaded at the first call and kept: loading
    // takes a noticeable time for a large SoundFont. Throws SoundFontNotFound
    // or BrimoletError.
    static std::shared_ptr<SynthEngine> Shared(const std::string& explicitPath = {}, double sampleRate = 44100.0);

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
    // Every voice silenced at once, releases too: FluidSynth lets a note
    // that an All Notes Off releases after its All Sound Off ring on through
    // its release (0.4 s for an organ), and a reset sends both on each
    // channel.
    void CutAllVoices();

    fluid_synth_t* Synth() const { return synth_; }
    fluid_settings_t* Settings() const { return settings_; }

private:
    std::string path_;
    double sampleRate_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

// One packed short message, decoded into FluidSynth's calls (what
// SynthEngine::Send does, for a render callback that holds the synthesizer).
void SendTo(fluid_synth_t* synth, std::uint32_t message);

}  // namespace brimolet
