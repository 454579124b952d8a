// The FluidSynth functions the program calls, each forwarding to the library
// opened on first use (no target links libfluidsynth): the window maps it,
// and the audio drivers and SoundFont readers it brings, only once the
// built-in synthesizer plays or an audio export renders.
#include <fluidsynth.h>

#include "playback/synth/OnDemandLibrary.h"

namespace {

// Being a function-local static, the library object is built when the first forwarder runs, in
// whichever thread or static initializer that happens, and the language guarantees that it is
// built once. All forwarders below share it, and with it one handle and one mutex. OnDemandLibrary
// has no destructor that closes the handle, so the function pointers that the forwarders keep stay
// valid for as long as the process runs.
brimolet::OnDemandLibrary& FluidSynth() {
    // Construction only stores the two pointers; the first Symbol call opens the file. The ".so.3"
    // suffix selects the library's binary interface, which must match the fluidsynth.h compiled
    // against, because dlsym checks names and not signatures. The second string begins the error
    // text: "The built-in synthesizer needs libfluidsynth.so.3, which does not load: ...".
    static brimolet::OnDemandLibrary library("libfluidsynth.so.3", "The built-in synthesizer");
    return library;
}

}  // namespace

// Parameters and Arguments each carry their own parentheses, so their commas don't split the macro
// call. With (synth, gain) as Arguments, fluid_synth_set_gain ends in "return real(synth, gain);",
// which is valid for void results too. The compiler checks Parameters against the header, but two
// arguments of one type swapped in Arguments would still compile. A forwarder's first call may
// throw BrimoletError despite its C signature; its static pointer then stays unset, and the next
// call looks again. A FluidSynth function newly used elsewhere needs its own line here, or linking
// fails.
#define FORWARD(Result, name, Parameters, Arguments) \
    BRIMOLET_FORWARD_ON_DEMAND(FluidSynth(), Result, name, Parameters, Arguments)

// Settings
FORWARD(fluid_settings_t*, new_fluid_settings, (void), ())
FORWARD(void, delete_fluid_settings, (fluid_settings_t * settings), (settings))
FORWARD(int, fluid_settings_setint, (fluid_settings_t * settings, const char* name, int val), (settings, name, val))
FORWARD(int, fluid_settings_setnum, (fluid_settings_t * settings, const char* name, double val), (settings, name, val))
FORWARD(int, fluid_settings_setstr, (fluid_settings_t * settings, const char* name, const char* str),
        (settings, name, str))
FORWARD(int, fluid_settings_getint, (fluid_settings_t * settings, const char* name, int* val), (settings, name, val))
FORWARD(int, fluid_settings_getnum, (fluid_settings_t * settings, const char* name, double* val),
        (settings, name, val))
FORWARD(int, fluid_settings_dupstr, (fluid_settings_t * settings, const char* name, char** str),
        (settings, name, str))
FORWARD(void, fluid_settings_foreach, (fluid_settings_t * settings, void* data, fluid_settings_foreach_t func),
        (settings, data, func))
FORWARD(void, fluid_free, (void* ptr), (ptr))
FORWARD(fluid_log_function_t, fluid_set_log_function, (int level, fluid_log_function_t fun, void* data),
        (level, fun, data))

// Synthesizer
FORWARD(fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings))
FORWARD(void, delete_fluid_synth, (fluid_synth_t * synth), (synth))
FORWARD(int, fluid_synth_sfload, (fluid_synth_t * synth, const char* filename, int reset_presets),
        (synth, filename, reset_presets))
FORWARD(void, fluid_synth_set_gain, (fluid_synth_t * synth, float gain), (synth, gain))
FORWARD(int, fluid_synth_noteon, (fluid_synth_t * synth, int chan, int key, int vel), (synth, chan, key, vel))
FORWARD(int, fluid_synth_noteoff, (fluid_synth_t * synth, int chan, int key), (synth, chan, key))
FORWARD(int, fluid_synth_cc, (fluid_synth_t * synth, int chan, int ctrl, int val), (synth, chan, ctrl, val))
FORWARD(int, fluid_synth_program_change, (fluid_synth_t * synth, int chan, int program), (synth, chan, program))
FORWARD(int, fluid_synth_pitch_bend, (fluid_synth_t * synth, int chan, int val), (synth, chan, val))
FORWARD(int, fluid_synth_key_pressure, (fluid_synth_t * synth, int chan, int key, int val), (synth, chan, key, val))
FORWARD(int, fluid_synth_channel_pressure, (fluid_synth_t * synth, int chan, int val), (synth, chan, val))
FORWARD(int, fluid_synth_all_sounds_off, (fluid_synth_t * synth, int chan), (synth, chan))
FORWARD(int, fluid_synth_get_active_voice_count, (fluid_synth_t * synth), (synth))
FORWARD(int, fluid_synth_write_s16,
        (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff, int rincr),
        (synth, len, lout, loff, lincr, rout, roff, rincr))
FORWARD(int, fluid_synth_write_float,
        (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff, int rincr),
        (synth, len, lout, loff, lincr, rout, roff, rincr))
FORWARD(int, fluid_synth_process, (fluid_synth_t * synth, int len, int nfx, float* fx[], int nout, float* out[]),
        (synth, len, nfx, fx, nout, out))

// Modulators
FORWARD(fluid_mod_t*, new_fluid_mod, (void), ())
FORWARD(void, delete_fluid_mod, (fluid_mod_t * mod), (mod))
FORWARD(void, fluid_mod_set_source1, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))
FORWARD(void, fluid_mod_set_source2, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))
FORWARD(void, fluid_mod_set_dest, (fluid_mod_t * mod, int dst), (mod, dst))
FORWARD(int, fluid_synth_remove_default_mod, (fluid_synth_t * synth, const fluid_mod_t* mod), (synth, mod))

// Audio drivers
FORWARD(fluid_audio_driver_t*, new_fluid_audio_driver, (fluid_settings_t * settings, fluid_synth_t* synth),
        (settings, synth))
FORWARD(fluid_audio_driver_t*, new_fluid_audio_driver2,
        (fluid_settings_t * settings, fluid_audio_func_t func, void* data), (settings, func, data))
FORWARD(void, delete_fluid_audio_driver, (fluid_audio_driver_t * driver), (driver))
