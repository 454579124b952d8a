#include "playback/FluidSynthOutput.h"
#include "playback/MidiOutput.h"
#include "playback/RtMidiOutput.h"

namespace brimolet {

MidiDevices SystemMidiDevices(const BuiltInSynthOptions& options) {
    return MidiDevices({std::make_shared<BuiltInSynthBackend>(options),
                        std::make_shared<RtMidiBackend>(RtMidiSystem::AlsaSequencer, options.ClientName),
                        std::make_shared<RtMidiBackend>(RtMidiSystem::Jack, options.ClientName)});
}

}  // namespace brimolet
