// The program's devices: the built-in synthesizer, the ALSA sequencer's
// ports and JACK's.
#pragma once

#include <string>
#include <vector>

#include "playback/devices/MidiDevices.h"

namespace brimolet {

// Settings of the built-in synthesizer (device 0) and of our clients.
struct BuiltInSynthOptions {
    std::string SoundFontPath;  // empty: search the system's SoundFonts
    // Tried in order at every open; the first that opens plays.
    std::vector<std::string> AudioDrivers = {"pulseaudio", "alsa", "jack", "sdl2"};
    // Our client's name on JACK and the ALSA sequencer. JACK names client
    // sockets by client name alone, so processes on different servers
    // (parallel tests) need different names.
    std::string ClientName = "Brimolet";
};

inline constexpr const char* BuiltInSynthName = "Built-in synthesizer";

// The program's list: the built-in synthesizer, then the ALSA sequencer's
// output ports, then JACK's MIDI input ports. A MIDI system that cannot
// start lists no ports; that is not an error.
MidiDevices SystemMidiDevices(const BuiltInSynthOptions& options = {});

}  // namespace brimolet
