// How loud the built-in synthesizer plays, live and in the audio exports.
//
// The song's velocities stay what the reader makes them (volume + V, at most
// 127), so a MIDI file is the same whatever plays it. The synthesizer's
// level follows the volume control through its gain, over the whole range
// and past 127 too, where velocities no longer grow: FluidSynth's default
// velocity curve spans 16 dB between velocity 50 and 127, which leaves no
// room for a default near -16 LUFS at the top of the range. Velocity still
// picks the SoundFont's velocity layers. Above the default the loudest
// peaks pass the ceiling, and the true-peak limiter on the synthesizer's
// output (TruePeakLimiter) holds them there.
#pragma once

#include <functional>
#include <vector>

#include "playback/timeline/OnePass.h"
#include "song/TrackStore.h"

namespace brimolet {

// The synthesizer's gain for a volume of the control (clamped to 25..200)
// and the number of tracks that sound in the song (1..9), for an output
// through the true-peak limiter: strictly increasing with the volume, 3 dB
// a doubling above the default so that each marked step is heard; shared
// by the voices (1/sqrt(voices)), so a round in three voices plays about as
// loud as a tune with a bass.
double VolumeGain(int volume, int voices);

// The same for a synthesizer without the limiter (the page's, in the
// browser): the same below the default, and above it rising by little more
// than the peaks' headroom, so that they stay under the ceiling unlimited.
double UnlimitedVolumeGain(int volume, int voices);

// The voices of VolumeGain: the channels with a note-on of a velocity
// above 0 in one pass; the played tracks with one in the store.
int SoundingVoices(const std::vector<TimedMessage>& messages);
int SoundingVoices(const TrackStore& store, const std::function<bool(int track)>& played);

}  // namespace brimolet
