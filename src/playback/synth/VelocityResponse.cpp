#include "playback/synth/VelocityResponse.h"

#include <fluidsynth.h>

namespace brimolet {

namespace {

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

}  // namespace brimolet
