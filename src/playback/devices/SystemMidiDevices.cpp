/*
 * The synthesizer stands first because MidiDevices numbers ports in backend order and opens device
 * 0 when none is selected; its constructor lists the ports at once.
 */
#include "playback/devices/SystemMidiDevices.h"

#include "playback/devices/alsa/RtMidiOutput.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/jack/JackMidiOutput.h"

namespace brimolet {

MidiDevices SystemMidiDevices(const BuiltInSynthOptions& options) {
    return MidiDevices({std::make_shared<BuiltInSynthBackend>(options),
                        std::make_shared<AlsaSequencerBackend>(options.ClientName),
                        std::make_shared<JackMidiBackend>(options.ClientName)});
}

}  // namespace brimolet
