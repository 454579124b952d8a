// The running JACK server's sample rate, for what plays into JACK other
// than through our MIDI client (the built-in synthesizer's JACK audio
// driver renders at that rate).
#pragma once

#include <optional>
#include <string>

namespace brimolet {

// Asked of the server that JACK_DEFAULT_SERVER names by a short-lived
// client of that name, which never starts a server: nullopt when none runs.
std::optional<double> RunningJackSampleRate(const std::string& clientName);

}  // namespace brimolet
