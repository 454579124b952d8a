#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/jack/JackMidiOutput.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/devices/alsa/RtMidiOutput.h"

namespace brimolet {

MidiDevices SystemMidiDevices(const BuiltInSynthOptions& options) {
    return MidiDevices({std::make_shared<BuiltInSynthBackend>(options),
                        std::make_shared<AlsaSequencerBackend>(options.ClientName),
                        std::make_shared<JackMidiBackend>(options.ClientName)});
}

}  // namespace brimolet
