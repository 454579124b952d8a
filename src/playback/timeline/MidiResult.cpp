/*
 * Turns a MidiResult into text: a description for each code, and its number for the error box and
 * for streams.
 */
#include "playback/timeline/MidiResult.h"

#include <ostream>

namespace brimolet {

std::string MidiResultDescription(MidiResult code) {
    switch (code) {
        case MidiResult::Ok: return "No error";
        case MidiResult::NoSoundFont: return "No General MIDI SoundFont found for the built-in synthesizer";
        case MidiResult::NoAudioOutput: return "No audio output could be opened for the built-in synthesizer";
        case MidiResult::PortNotOpened: return "The MIDI port could not be opened";
        case MidiResult::BadDeviceNumber: return "The device number is not in the device list";
    }
    // Reached by a number cast to MidiResult that matches no enumerator.
    return {};
}

std::string MidiErrorText(MidiResult code, const std::string& description) {
    // A scoped enum has no implicit conversion to a number, hence the cast; PortNotOpened shows as
    // 3.
    return "MIDI error. Code " + std::to_string(static_cast<std::uint32_t>(code)) + "; Descr: " + description;
}

std::ostream& operator<<(std::ostream& out, MidiResult code) { return out << static_cast<std::uint32_t>(code); }

}  // namespace brimolet
