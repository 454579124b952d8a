#include "playback/timeline/SynthLevel.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "song/SongLoader.h"
#include "song/TrackStore.h"

namespace brimolet {

namespace {

// At the default volume the bundled examples measure -16 LUFS +- 1.5 (EBU
// R128, the default General MIDI SoundFont, the piano). Above it the gain
// grows gently: the examples' true peak is 12 to 13 dB over their
// loudness, and the velocity layers add another dB by volume 200. Below it
// the control is a real range: volume 25 is 9 dB down.
constexpr double DefaultGain = 1.05;
constexpr double ExponentAbove = 0.12;
constexpr double ExponentBelow = 1.5;

bool Sounds(std::uint32_t message) { return (message & 0xF0) == 0x90 && ((message >> 16) & 0x7F) != 0; }

}  // namespace

double VolumeGain(int volume, int voices) {
    const double v = std::clamp(volume, MinVolume, MaxVolume);
    const double shared = 1.0 / std::sqrt(static_cast<double>(std::clamp(voices, 1, TrackCount)));
    return shared * DefaultGain * std::pow(v / DefaultVolume, v < DefaultVolume ? ExponentBelow : ExponentAbove);
}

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
