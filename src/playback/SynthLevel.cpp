#include "playback/SynthLevel.h"

#include <fluidsynth.h>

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

// A modulator of FluidSynth's default table, for the calls that name one.
struct Modulator {
    Modulator() : mod(new_fluid_mod()) {}
    ~Modulator() { delete_fluid_mod(mod); }
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;
    fluid_mod_t* mod;
};

}  // namespace

bool ShapeVelocityResponse(fluid_synth_t* synth) {
    Modulator attenuation, filter;
    if (!attenuation.mod || !filter.mod) return false;
    // The default table's velocity to attenuation (SoundFont 2.01, 8.4.1).
    fluid_mod_set_source1(attenuation.mod, FLUID_MOD_VELOCITY,
                          FLUID_MOD_GC | FLUID_MOD_CONCAVE | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE);
    fluid_mod_set_source2(attenuation.mod, FLUID_MOD_NONE, 0);
    fluid_mod_set_dest(attenuation.mod, GEN_ATTENUATION);
    // Its velocity to filter cut-off, above velocity 64 only (8.4.2).
    fluid_mod_set_source1(filter.mod, FLUID_MOD_VELOCITY,
                          FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE);
    fluid_mod_set_source2(filter.mod, FLUID_MOD_VELOCITY,
                          FLUID_MOD_GC | FLUID_MOD_SWITCH | FLUID_MOD_UNIPOLAR | FLUID_MOD_POSITIVE);
    fluid_mod_set_dest(filter.mod, GEN_FILTERFC);
    return fluid_synth_remove_default_mod(synth, attenuation.mod) == FLUID_OK &&
           fluid_synth_remove_default_mod(synth, filter.mod) == FLUID_OK;
}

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
