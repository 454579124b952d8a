/*
 * Flattens the ports of several backends into one numbered list and routes each open to the
 * backend behind the number. Refresh fills entries_ and names_ in step, so one index serves both,
 * and Find, Open and Prepare rely on that. Failed opens leave their detail in lastFailures_, which
 * Description reads back later.
 */
#include "playback/devices/MidiDevices.h"

#include <algorithm>

namespace brimolet {

MidiDevices::MidiDevices(std::vector<std::shared_ptr<MidiBackend>> backends) : backends_(std::move(backends)) {
    Refresh();
}

// Numbers handed out earlier may mean another port afterwards. Backends listing {A} and
// {unreadable, B} give A number 0 and B number 1.
void MidiDevices::Refresh() {
    entries_.clear();
    names_.clear();
    for (auto& backend : backends_) {
        if (!backend) continue;
        for (auto& name : backend->PortNames()) {
            // A port whose name cannot be read is not listed; the entries
            // after it still carry their own backend and name.
            if (!name) continue;
            entries_.push_back({backend, *name});
            names_.push_back(*name);
        }
    }
}

int MidiDevices::Find(const std::string& name) const {
    // When ports share a name the first one wins, so a later one can be opened by number only.
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

void MidiDevices::WatchPorts(const std::function<void()>& changed) {
    for (auto& backend : backends_)
        if (backend) backend->WatchPorts(changed);
}

MidiOpenResult MidiDevices::Open(int device) {
    // With an empty list this still fails the range check below, reported as device 0 of 0.
    if (device == -1) device = 0;
    MidiOpenResult result;
    if (device < 0 || device >= Count()) {
        result = MidiOpenResult::Failure(MidiResult::BadDeviceNumber,
                                         MidiResultDescription(MidiResult::BadDeviceNumber) + " (device " +
                                             std::to_string(device) + " of " + std::to_string(Count()) + ")");
    } else {
        const Entry& entry = entries_[static_cast<std::size_t>(device)];
        result = entry.Backend->Open(entry.PortName);
        // Turns a success without an output into a failure, so callers may use Output whenever the
        // code is Ok.
        if (result.Code == MidiResult::Ok && !result.Output)
            result = MidiOpenResult::Failure(MidiResult::PortNotOpened,
                                             MidiResultDescription(MidiResult::PortNotOpened) + ": " + entry.PortName);
    }
    if (result.Code != MidiResult::Ok) {
        if (result.Description.empty()) result.Description = MidiResultDescription(result.Code);
        // Holds one description per code: a new failure replaces the older text, and a later
        // success does not clear it.
        for (auto& failure : lastFailures_)
            if (failure.first == result.Code) {
                failure.second = result.Description;
                return result;
            }
        lastFailures_.emplace_back(result.Code, result.Description);
    }
    return result;
}

void MidiDevices::Prepare(int device) {
    if (device == -1) device = 0;
    if (device < 0 || device >= Count()) return;
    const Entry& entry = entries_[static_cast<std::size_t>(device)];
    entry.Backend->Prepare(entry.PortName);
}

void MidiDevices::Unprepare() {
    std::vector<MidiBackend*> done;  // once per backend, however many ports it lists
    for (const Entry& entry : entries_) {
        if (std::find(done.begin(), done.end(), entry.Backend.get()) != done.end()) continue;
        done.push_back(entry.Backend.get());
        entry.Backend->Unprepare();
    }
}

std::string MidiDevices::Description(MidiResult code) const {
    for (const auto& failure : lastFailures_)
        if (failure.first == code) return failure.second;
    return MidiResultDescription(code);
}

}  // namespace brimolet
