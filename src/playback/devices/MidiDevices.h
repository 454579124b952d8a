// The device list, and the backends that fill it.
//
// Device 0 is the built-in synthesizer; the system's MIDI ports follow it.
// Each backend lists its ports; the list keeps, for every device number,
// the backend and port name it stands for, so numbers and names stay
// matched whatever a backend could or could not read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "playback/timeline/MidiOutput.h"

namespace brimolet {

// One source of devices: the built-in synthesizer, a RtMidi API, or a
// test's recording device.
class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // The ports now present, in order; nullopt for one whose name cannot be read.
    virtual std::vector<std::optional<std::string>> PortNames() = 0;
    // Opens the port of that name (looked up anew: ports may have moved).
    virtual MidiOpenResult Open(const std::string& portName) = 0;
    // The port of that name is about to be opened: a backend may do the slow
    // part of the open now, so that the Open is quick. Unprepare undoes what
    // an Open did not take.
    virtual void Prepare(const std::string& portName) { (void)portName; }
    virtual void Unprepare() {}
    // From now on `changed` is called, on any thread, when a port of this
    // backend comes or goes. A backend that cannot tell never calls it.
    virtual void WatchPorts(std::function<void()> changed) { (void)changed; }
};

// The device list, filled from its backends in order.
class MidiDevices {
public:
    explicit MidiDevices(std::vector<std::shared_ptr<MidiBackend>> backends);

    // Names in device-number order.
    const std::vector<std::string>& Names() const { return names_; }
    int Count() const { return static_cast<int>(names_.size()); }
    // The device number of the port of that name; -1 when it is not listed.
    int Find(const std::string& name) const;
    // Lists the ports again (they come and go); the numbers follow.
    void Refresh();
    // `changed` runs, on any thread, when a backend sees a port come or go.
    void WatchPorts(const std::function<void()>& changed);

    // device -1 (nothing selected) opens device 0.
    MidiOpenResult Open(int device);
    // Readies that device for an Open soon after (at launch, while the window
    // is built); Unprepare releases what the Open did not take.
    void Prepare(int device);
    void Unprepare();

    // The description of a code, with the detail of the last failed open
    // that returned it (which SoundFonts or drivers were tried, which port).
    std::string Description(MidiResult code) const;

private:
    struct Entry {
        std::shared_ptr<MidiBackend> Backend;
        std::string PortName;
    };
    std::vector<std::shared_ptr<MidiBackend>> backends_;
    std::vector<Entry> entries_;
    std::vector<std::string> names_;
    std::vector<std::pair<MidiResult, std::string>> lastFailures_;
};

}  // namespace brimolet
