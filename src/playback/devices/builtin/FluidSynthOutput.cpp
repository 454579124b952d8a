#include "playback/devices/builtin/FluidSynthOutput.h"

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/SynthAudioDriver.h"

namespace brimolet {

FluidSynthOutput::FluidSynthOutput(std::shared_ptr<SynthEngine> engine, std::unique_ptr<SynthAudioDriver> driver,
                                   std::string driverName)
    : engine_(std::move(engine)), driver_(std::move(driver)), driverName_(std::move(driverName)) {}

FluidSynthOutput::~FluidSynthOutput() { ResetAndClose(); }

std::string FluidSynthOutput::LostReason() const {
    const std::string why = driver_ ? driver_->LostReason() : std::string();
    if (why.empty()) return {};
    return std::string("The MIDI device ") + BuiltInSynthName + " has gone away: its audio output (" + driverName_ +
           ") failed: " + why;
}

void FluidSynthOutput::SetLostHandler(std::function<void()> handler) {
    if (driver_) driver_->SetLostHandler(std::move(handler));
}

bool FluidSynthOutput::Flowing() const { return !driver_ || driver_->Flowing(); }

double FluidSynthOutput::LeadMs() const { return driver_ && driver_->PlacesMessages() ? HandoverLeadMs : 0.0; }

void FluidSynthOutput::Deliver(std::uint32_t message) { DeliverAt(message, 0.0); }

void FluidSynthOutput::DeliverAt(std::uint32_t message, double dueMs) {
    // Straight to the engine without a driver that places messages, in a
    // silence, and when the ring is full.
    if (direct_ || !driver_ || !driver_->PlacesMessages() || !driver_->Push(message, dueMs)) engine_->Send(message);
}

void FluidSynthOutput::SilenceDevice() {
    // Every voice is cut at the end, releases too (CutAllVoices).
    if (!driver_ || !driver_->PlacesMessages()) {
        MidiOutput::SilenceDevice();
        engine_->CutAllVoices();
        return;
    }
    // What waits is dropped, and the engine silenced at once, between two
    // blocks: the next block is silent.
    driver_->DropWaitingAnd([this] {
        direct_ = true;
        MidiOutput::SilenceDevice();
        direct_ = false;
        engine_->CutAllVoices();
    });
}

void FluidSynthOutput::Close() { driver_.reset(); }

}  // namespace brimolet
