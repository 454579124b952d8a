// Offline rendering through the built-in synthesizer: FluidSynth without any
// audio driver, into a 44.1 kHz 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playback/timeline/OnePass.h"
#include "song/SongLoader.h"

namespace brimolet {

inline constexpr int WavSampleRate = 44100;

struct WavRenderOptions {
    std::string SoundFontPath;   // the file to load (see FindSoundFont)
    int Program = 0;             // 0..127, on channels 0 to 8 as at Start
    int Volume = DefaultVolume;  // the volume control's value: the synthesizer's gain (VolumeGain)
    double MaxTailMs = 5000.0;   // the release tail ends at silence, or here
    // Called now and then with the part done, 0 to 1.
    std::function<void(double)> Progress;
};

struct WavRenderResult {
    std::int64_t Frames = 0;  // stereo sample frames written
    double Seconds() const { return static_cast<double>(Frames) / WavSampleRate; }
};

// The frame at which a message at timeMs is sent: the nearest one.
std::int64_t FrameOfTime(double timeMs);

// Takes the rendered sound block by block: `frames` stereo frames of
// interleaved 16-bit samples. It may throw to stop the rendering.
using SampleSink = std::function<void(const std::int16_t* samples, int frames)>;

// Renders the messages at their frames, then the release tail, into sink.
// The same sound as RenderWav; throws as it does, except for the file.
WavRenderResult RenderSamples(const std::vector<TimedMessage>& messages, const WavRenderOptions& options,
                              const SampleSink& sink);

// Renders the messages at their frames, then the release tail, to path.
// FluidSynth applies a message at the start of its next 64-frame block, so a
// sound may begin up to 63 frames (1.4 ms) after its frame; times never add up.
// Throws BrimoletError when the SoundFont cannot be loaded or the file not
// written (a partial file is removed).
WavRenderResult RenderWav(const std::vector<TimedMessage>& messages, const std::string& path,
                          const WavRenderOptions& options);

}  // namespace brimolet
