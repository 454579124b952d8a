/*
 * Outputs append to a recording they share with their backend, so a test can still read it once an
 * output is gone.
 */
#include "support/RecordingOutput.h"

#include <cmath>

namespace brimolet {

RecordingOutput::RecordingOutput(std::shared_ptr<MidiRecording> recording) : recording_(std::move(recording)) {
    ++recording_->Opens;
}

// Going through DeliverAt keeps Messages and DueMs the same length, index for index.
void RecordingOutput::Deliver(std::uint32_t message) { DeliverAt(message, std::nan("")); }

void RecordingOutput::DeliverAt(std::uint32_t message, double dueMs) {
    recording_->Messages.push_back(message);
    recording_->DueMs.push_back(dueMs);
}

void RecordingOutput::Close() { ++recording_->Closes; }

RecordingBackend::RecordingBackend(std::vector<std::optional<std::string>> ports) : ports_(std::move(ports)) {}

void RecordingBackend::FailOpens(MidiResult code, std::string description) {
    failCode_ = code;
    failDescription_ = std::move(description);
}

void RecordingBackend::LoseDevice(const std::string& reason) {
    // Stored first, so the handler can already read it through LostReason.
    recording_->LostReason = reason;
    if (recording_->LostHandler) recording_->LostHandler();
}

MidiOpenResult RecordingBackend::Open(const std::string& portName) {
    // A refused open leaves the recording and the list of opened ports as they were.
    if (failCode_ != MidiResult::Ok) return MidiOpenResult::Failure(failCode_, failDescription_);
    recording_->LostReason.clear();
    recording_->LostHandler = nullptr;
    opened_.push_back(portName);
    return MidiOpenResult::Success(std::make_unique<RecordingOutput>(recording_));
}

}  // namespace brimolet
