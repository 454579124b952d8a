// The SDL functions the sdl2 audio driver's start needs (SynthAudioDriver),
// forwarding to SDL opened on first use: the program links no SDL, which
// only FluidSynth's own driver plays through.
#include <SDL.h>

#include "playback/synth/OnDemandLibrary.h"

namespace {

brimolet::OnDemandLibrary& Sdl() {
    static brimolet::OnDemandLibrary library("libSDL2-2.0.so.0", "The built-in synthesizer's sdl2 audio driver");
    return library;
}

}  // namespace

#define FORWARD(Result, name, Parameters, Arguments) \
    BRIMOLET_FORWARD_ON_DEMAND(Sdl(), Result, name, Parameters, Arguments)

FORWARD(Uint32, SDL_WasInit, (Uint32 flags), (flags))
FORWARD(int, SDL_Init, (Uint32 flags), (flags))
FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
FORWARD(const char*, SDL_GetError, (void), ())
