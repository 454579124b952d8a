// Results of opening a MIDI device, and the text of the error box that
// tells a failed one. The codes and their descriptions are our own.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace brimolet {

// 0 is success, the others are ours; the number is what the box shows.
enum class MidiResult : std::uint32_t {
    Ok = 0,
    NoSoundFont = 1,      // the built-in synthesizer has no SoundFont
    NoAudioOutput = 2,    // no audio driver could be opened for it
    PortNotOpened = 3,    // a system MIDI port could not be opened
    BadDeviceNumber = 4,  // the device number is not in the device list
};

// The short description of a code; empty for codes that are not ours.
std::string MidiResultDescription(MidiResult code);

// "MIDI error. Code N; Descr: <description>", the text of the error box.
std::string MidiErrorText(MidiResult code, const std::string& description);

// The code's number.
std::ostream& operator<<(std::ostream& out, MidiResult code);

}  // namespace brimolet
