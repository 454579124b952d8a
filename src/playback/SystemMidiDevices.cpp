/*
 * Builds the device list from three backends in a fixed order, giving the synthesizer all the
 * options and the two MIDI systems just the client name.
 */
#include "playback/FluidSynthOutput.h"
#include "playback/JackMidiOutput.h"
#include "playback/MidiOutput.h"
#include "playback/RtMidiOutput.h"

namespace brimolet {

MidiDevices SystemMidiDevices(const BuiltInSynthOptions& options) {
    return MidiDevices({std::make_shared<BuiltInSynthBackend>(options),
                        std::make_shared<AlsaSequencerBackend>(options.ClientName),
                        std::make_shared<JackMidiBackend>(options.ClientName)});
}

}  // namespace brimolet
