// The device number of a JACK port that a test has just made, as the
// program's device list gives it.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "playback/devices/SystemMidiDevices.h"

namespace brimolet::test {

// On a busy machine libjack's connection to a running server that is slow
// to answer can fail (JackServerFailed): that list has no JACK port, only
// the built-in synthesizer, and the next one has them. The list is made anew
// until the port is in it; -1 when it still is not after the time-out.
inline int ListedDevice(const std::string& port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int device = SystemMidiDevices().Find(port);
        if (device >= 0 || std::chrono::steady_clock::now() >= deadline) return device;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace brimolet::test
