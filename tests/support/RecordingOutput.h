// Devices that keep what they are sent, for tests: the window's tests
// put a RecordingBackend in the device list and read its MidiRecording.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

struct MidiRecording {
    std::vector<std::uint32_t> Messages;  // every message delivered, resets included
    // Beside each message, its due moment (ms); NaN for one sent at once.
    std::vector<double> DueMs;
    // What outputs of this recording ask of their callers.
    double LeadMs = 0.0;
    // Set by RecordingBackend::LoseDevice; an open clears it.
    std::string LostReason;
    std::function<void()> LostHandler;
    int Opens = 0;
    int Closes = 0;  // resets and closes; an output merely dropped is not counted
};

class RecordingOutput final : public MidiOutput {
public:
    explicit RecordingOutput(std::shared_ptr<MidiRecording> recording);

    double LeadMs() const override { return recording_->LeadMs; }
    std::string LostReason() const override { return recording_->LostReason; }
    void SetLostHandler(std::function<void()> handler) override { recording_->LostHandler = std::move(handler); }

protected:
    void Deliver(std::uint32_t message) override;
    void DeliverAt(std::uint32_t message, double dueMs) override;
    void Close() override;

private:
    std::shared_ptr<MidiRecording> recording_;
};

// Lists the given port names (nullopt: a port whose name cannot be read);
// every port records into the one MidiRecording.
class RecordingBackend : public MidiBackend {
public:
    explicit RecordingBackend(std::vector<std::optional<std::string>> ports = {"Recording device"});

    std::shared_ptr<MidiRecording> Recording() const { return recording_; }
    // Names of the ports opened, in order.
    const std::vector<std::string>& Opened() const { return opened_; }
    // Names of the ports prepared, in order; "-" for each Unprepare.
    const std::vector<std::string>& Prepared() const { return prepared_; }
    // Makes every later open fail with this code and description (code 0: succeed again).
    void FailOpens(MidiResult code, std::string description = {});
    // The open device goes away: its outputs say why and call their handler.
    void LoseDevice(const std::string& reason);

    std::vector<std::optional<std::string>> PortNames() override { return ports_; }
    MidiOpenResult Open(const std::string& portName) override;
    void Prepare(const std::string& portName) override { prepared_.push_back(portName); }
    void Unprepare() override { prepared_.push_back("-"); }

private:
    std::vector<std::optional<std::string>> ports_;
    std::shared_ptr<MidiRecording> recording_ = std::make_shared<MidiRecording>();
    std::vector<std::string> opened_;
    std::vector<std::string> prepared_;
    MidiResult failCode_ = MidiResult::Ok;
    std::string failDescription_;
};

}  // namespace brimolet
