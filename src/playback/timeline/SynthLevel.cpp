#include "playback/timeline/SynthLevel.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "song/SongLoader.h"
#include "song/TrackStore.h"

namespace brimolet {

namespace {

// At the default volume the bundled examples measure -16 LUFS +- 1.5 (EBU
// R128, the default General MIDI SoundFont, the piano), their true peaks
// some 12 dB over their loudness. Above it the gain rises 3 dB with each
// doubling of the volume (6 dB from 50 to 200); the velocity layers add
// about a dB by 200 and the limiter takes about as much back, so every
// marked step stays 0.6 LU or more above the one below. Without the limiter
// the gain grows gently instead (1.4 dB from 50 to 200). Below the default
// the control is a real range: volume 25 is 9 dB down.
constexpr double DefaultGain = 1.05;
constexpr double ExponentAbove = 0.5;
constexpr double UnlimitedExponentAbove = 0.12;
constexpr double ExponentBelow = 1.5;

double Gain(int volume, int voices, double exponentAbove) {
    const double v = std::clamp(volume, MinVolume, MaxVolume);
    const double shared = 1.0 / std::sqrt(static_cast<double>(std::clamp(voices, 1, TrackCount)));
    return shared * DefaultGain * std::pow(v / DefaultVolume, v < DefaultVolume ? ExponentBelow : exponentAbove);
}

bool Sounds(std::uint32_t message) { return (message & 0xF0) == 0x90 && ((message >> 16) & 0x7F) != 0; }

}  // namespace

double VolumeGain(int volume, int voices) { return Gain(volume, voices, ExponentAbove); }

double UnlimitedVolumeGain(int volume, int voices) { return Gain(volume, voices, UnlimitedExponentAbove); }

int SoundingVoices(const std::vector<TimedMessage>& messages) {
    std::bitset<16> channels;
    for (const TimedMessage& m : messages)
        if (Sounds(m.Message)) channels.set(m.Message & 0x0F);
    return static_cast<int>(channels.count());
}

int SoundingVoices(const TrackStore& store, const std::function<bool(int track)>& played) {
    int voices = 0;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        const auto end = track.Events.end();
        if (played(t) && std::any_of(track.Events.begin(), end, [](const NoteEvent& e) { return Sounds(e.Message); }))
            ++voices;
    }
    return voices;
}

}  // namespace brimolet
