#include "playback/timeline/MidiOutput.h"

#include <algorithm>

namespace brimolet {

int ShortMessageLength(std::uint32_t status) {
    status &= 0xFF;
    if (status >= 0xF0) {
        if (status == 0xF1 || status == 0xF3) return 2;
        if (status == 0xF2) return 3;
        return 1;
    }
    const std::uint32_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

void MidiOutput::Send(std::uint32_t message) {
    if (!open_) return;
    MarkSounding(sounding_, message);
    Deliver(message);
}

void MidiOutput::Send(std::uint32_t message, double dueMs) {
    if (!open_) return;
    MarkSounding(sounding_, message);
    DeliverAt(message, dueMs);
}

void MidiOutput::ProgramChange(int channel, int program) {
    const std::uint32_t number = program < 0 ? 0u : static_cast<std::uint32_t>(program);
    Send((number << 8) | (0xC0u + static_cast<std::uint32_t>(channel)));
}

void MidiOutput::NotesOff(int channel, double dueMs) {
    if (channel < 0 || channel > 15) return;
    for (std::uint32_t key = 0; key < 128; ++key)
        if (sounding_[static_cast<std::size_t>(channel) * 128 + key])
            Send((key << 8) | (0x80u + static_cast<std::uint32_t>(channel)), dueMs);
}

void MarkSounding(SoundingNotes& sounding, std::uint32_t message) {
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t key = (message >> 8) & 0xFF;
    const std::uint32_t velocity = (message >> 16) & 0xFF;
    const std::uint32_t kind = status & 0xF0;
    if (key > 127 || (kind != 0x80 && kind != 0x90)) return;
    const std::size_t slot = (status & 0x0F) * 128 + key;
    sounding[slot] = kind == 0x90 && velocity != 0;
}

void MidiOutput::ResetAndClose() {
    if (!open_) return;
    Silence();
    open_ = false;
    Close();
}

void MidiOutput::Silence() {
    if (open_) SilenceDevice();
}

bool SilenceMessage(const SoundingNotes& sounding, int step, std::uint32_t& message) {
    if (step < 0 || step >= SilenceSteps) return false;
    if (step < 16 * 128) {
        if (!sounding[static_cast<std::size_t>(step)]) return false;
        message = (static_cast<std::uint32_t>(step % 128) << 8) | (0x80u + static_cast<std::uint32_t>(step / 128));
        return true;
    }
    step -= 16 * 128;
    // All Sound Off (120), then All Notes Off (123), channel by channel.
    message = ((step % 2 == 0 ? 120u : 123u) << 8) | (0xB0u + static_cast<std::uint32_t>(step / 2));
    return true;
}

void MidiOutput::SilenceDevice() {
    std::uint32_t message = 0;
    for (int step = 0; step < SilenceSteps; ++step)
        if (SilenceMessage(sounding_, step, message)) Deliver(message);
    sounding_.reset();
}

MidiOpenResult MidiOpenResult::Success(std::unique_ptr<MidiOutput> output) {
    MidiOpenResult result;
    result.Output = std::move(output);
    return result;
}

MidiOpenResult MidiOpenResult::Failure(MidiResult code, std::string description) {
    MidiOpenResult result;
    result.Code = code;
    result.Description = std::move(description);
    return result;
}

MidiDevices::MidiDevices(std::vector<std::shared_ptr<MidiBackend>> backends) : backends_(std::move(backends)) {
    Refresh();
}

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
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

void MidiDevices::WatchPorts(const std::function<void()>& changed) {
    for (auto& backend : backends_)
        if (backend) backend->WatchPorts(changed);
}

MidiOpenResult MidiDevices::Open(int device) {
    if (device == -1) device = 0;
    MidiOpenResult result;
    if (device < 0 || device >= Count()) {
        result = MidiOpenResult::Failure(MidiResult::BadDeviceNumber,
                                         MidiResultDescription(MidiResult::BadDeviceNumber) + " (device " +
                                             std::to_string(device) + " of " + std::to_string(Count()) + ")");
    } else {
        const Entry& entry = entries_[static_cast<std::size_t>(device)];
        result = entry.Backend->Open(entry.PortName);
        if (result.Code == MidiResult::Ok && !result.Output)
            result = MidiOpenResult::Failure(MidiResult::PortNotOpened,
                                             MidiResultDescription(MidiResult::PortNotOpened) + ": " + entry.PortName);
    }
    if (result.Code != MidiResult::Ok) {
        if (result.Description.empty()) result.Description = MidiResultDescription(result.Code);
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
