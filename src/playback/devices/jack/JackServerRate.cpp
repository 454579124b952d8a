/*
 * Opens a short-lived JACK client, reads the rate through it and closes it again, so nothing is
 * cached and a later call asks afresh.
 */
#include "playback/devices/jack/JackServerRate.h"

#include <jack/jack.h>

#include "playback/devices/jack/JackMidiOutput.h"

namespace brimolet {

std::optional<double> RunningJackSampleRate(const std::string& clientName) {
    KeepJackQuiet();
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!probe) return std::nullopt;
    const double rate = jack_get_sample_rate(probe);
    jack_client_close(probe);
    return rate;
}

}  // namespace brimolet
