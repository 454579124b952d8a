// The built-in synthesizer's response to velocity (see SynthLevel.h for
// why the gain, not the velocity, follows the volume control).
#pragma once

typedef struct _fluid_synth_t fluid_synth_t;

namespace brimolet {

// Takes FluidSynth's default velocity modulators out: velocity to
// attenuation (the gain does the volume's work) and the velocity-switched
// filter, which made velocity 64 duller than 63. False when FluidSynth
// refuses.
bool ShapeVelocityResponse(fluid_synth_t* synth);

}  // namespace brimolet
