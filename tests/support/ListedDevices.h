// The system's device list once it holds the JACK ports a test has just
// made, and one such port's device number.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "playback/devices/SystemMidiDevices.h"

namespace brimolet::test {

// On a busy machine libjack's connection to a running server that is slow
// to answer can fail (JackServerFailed): that list has no JACK port, only
// the built-in synthesizer, and the next one has them. The list is made anew
// until every one of `ports` is in it, or the time-out has passed.
inline MidiDevices ListedDevices(const std::vector<std::string>& ports, const BuiltInSynthOptions& options = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MidiDevices devices = SystemMidiDevices(options);
        const bool listed =
            std::all_of(ports.begin(), ports.end(), [&](const std::string& port) { return devices.Find(port) >= 0; });
        if (listed || std::chrono::steady_clock::now() >= deadline) return devices;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The device number of that port; -1 when it still is not listed after the time-out.
inline int ListedDevice(const std::string& port) { return ListedDevices({port}).Find(port); }

}  // namespace brimolet::test
