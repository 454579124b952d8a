#include "playback/synth/SynthEngine.h"

#include <fluidsynth.h>

#include <algorithm>
#include <mutex>

#include "playback/synth/SoundFont.h"
#include "playback/synth/SynthLog.h"
#include "playback/synth/VelocityResponse.h"
#include "playback/timeline/SynthLevel.h"
#include "song/SongLoader.h"

namespace brimolet {

namespace {

// FluidSynth's state that all synthesizers of the process share: the
// default modulators and the sample cache of loaded SoundFonts. Its own
// locks over the cache are GLib's, which ThreadSanitizer cannot see; with
// this one around every use, the order is ours and plain to see. Batches
// make and end synthesizers on several threads at once.
std::mutex& SharedStateLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

SynthEngine::SynthEngine(const std::string& soundFontPath, const SynthEngineOptions& options)
    : path_(soundFontPath), sampleRate_(options.SampleRate) {
    FluidLogCapture capture;
    settings_ = new_fluid_settings();
    if (!settings_)
        throw BrimoletError("FluidSynth: the settings could not be created: " + capture.Text("no reason given"));
    try {
        Check(fluid_settings_setnum(settings_, "synth.sample-rate", options.SampleRate), "setting the sample rate",
              capture);
        Check(fluid_settings_setint(settings_, "synth.cpu-cores", std::max(options.CpuCores, 1)),
              "setting the number of threads", capture);
        if (!options.RealtimePriority)
            Check(fluid_settings_setint(settings_, "audio.realtime-prio", 0), "lowering the thread priority", capture);
        // Samples are read when a program selects them, not all at start-up:
        // a General MIDI SoundFont is mostly instruments a song never uses.
        Check(fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1), "enabling dynamic sample loading",
              capture);
        {
            // The first synthesizer of the process fills FluidSynth's shared
            // default modulators; one made meanwhile on another thread would
            // copy them half written. Loading shares the process's sample
            // cache, found by file name, under a GLib lock.
            const std::lock_guard hold(SharedStateLock());
            synth_ = new_fluid_synth(settings_);
            if (synth_ && fluid_synth_sfload(synth_, soundFontPath.c_str(), 1) == FLUID_FAILED)
                throw BrimoletError("The SoundFont " + soundFontPath +
                                    " could not be loaded: " + capture.Text("no reason given"));
        }
        if (!synth_)
            throw BrimoletError("FluidSynth: the synthesizer could not be created: " + capture.Text("no reason given"));
        if (!ShapeVelocityResponse(synth_))
            throw BrimoletError("FluidSynth: setting the velocity response failed: " + capture.Text("no reason given"));
        SetVolume(DefaultVolume, 1);
    } catch (...) {
        if (synth_) {
            const std::lock_guard hold(SharedStateLock());
            delete_fluid_synth(synth_);
        }
        delete_fluid_settings(settings_);
        throw;
    }
}

SynthEngine::~SynthEngine() {
    {
        // The last synthesizer using a SoundFont frees its cached samples.
        const std::lock_guard hold(SharedStateLock());
        delete_fluid_synth(synth_);
    }
    delete_fluid_settings(settings_);
}

// Only the latest engine is kept. Asking for another path or rate drops it from here, but callers
// still holding the old pointer keep it alive.
std::shared_ptr<SynthEngine> SynthEngine::Shared(const std::string& explicitPath, double sampleRate) {
    static std::mutex mutex;
    static std::shared_ptr<SynthEngine> engine;
    const std::string path = FindSoundFont(explicitPath);
    std::lock_guard lock(mutex);
    if (!engine || engine->SoundFontPath() != path || engine->SampleRate() != sampleRate) {
        SynthEngineOptions options;
        options.SampleRate = sampleRate;
        // The new engine is built before the assignment, so if loading throws, the previous one
        // stays in place.
        engine = std::make_shared<SynthEngine>(path, options);
    }
    return engine;
}

// The status is in the lowest byte, the data bytes above it: 0x643C90 is a note-on for channel 0,
// key 60, velocity 100.
void SendTo(fluid_synth_t* synth_, std::uint32_t message) {
    // Data bytes go to FluidSynth unmasked; it refuses values out of range.
    const int status = static_cast<int>(message & 0xFF);
    const int channel = status & 0x0F;
    const int data1 = static_cast<int>((message >> 8) & 0xFF);
    const int data2 = static_cast<int>((message >> 16) & 0xFF);
    switch (status & 0xF0) {
        // The release velocity in data2 is dropped, as FluidSynth's call takes none.
        case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
        case 0x90: fluid_synth_noteon(synth_, channel, data1, data2); break;
        case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
        case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
        case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
        // Joins two 7-bit halves, the high one in data2: 0x00 and 0x40 give 8192, the centre.
        case 0xE0: fluid_synth_pitch_bend(synth_, channel, (data2 << 7) | data1); break;
        default: break;  // system messages mean nothing to the synthesizer
    }
}

void SynthEngine::Send(std::uint32_t message) { SendTo(synth_, message); }

void SynthEngine::RenderFloat(float* frames, int count) {
    FluidLogCapture capture;
    // Left and right go to the same buffer, starting at samples 0 and 1 and each advancing by 2,
    // which interleaves them.
    Check(fluid_synth_write_float(synth_, count, frames, 0, 2, frames, 1, 2), "rendering", capture);
}

void SynthEngine::RenderS16(std::int16_t* frames, int count) {
    FluidLogCapture capture;
    Check(fluid_synth_write_s16(synth_, count, frames, 0, 2, frames, 1, 2), "rendering", capture);
}

void SynthEngine::SetVolume(int volume, int voices) {
    fluid_synth_set_gain(synth_, static_cast<float>(VolumeGain(volume, voices)));
}

// Channel -1 means all channels.
void SynthEngine::CutAllVoices() { fluid_synth_all_sounds_off(synth_, -1); }

int SynthEngine::ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_); }

}  // namespace brimolet
