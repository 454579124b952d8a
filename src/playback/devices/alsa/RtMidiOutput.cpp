#include "playback/devices/alsa/RtMidiOutput.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>

#include <unistd.h>

namespace brimolet {

namespace {

// Once a callback is set RtMidi reports its warnings and errors through it
// instead of printing or throwing; we keep the last one for our result.
thread_local std::string lastRtMidiMessage;

void KeepRtMidiMessage(RtMidiError::Type, const std::string& message, void*) { lastRtMidiMessage = message; }

// A sequencer client, or null when there is no sequencer. RtMidi falls back
// to another system when ALSA is not compiled in, and complains on the
// terminal when /dev/snd/seq is missing, so both are checked first.
std::shared_ptr<RtMidiOut> Connect(const std::string& clientName, std::string* why) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) == compiled.end()) {
        if (why) *why = "ALSA sequencer support is not built into RtMidi";
        return nullptr;
    }
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
        if (why) *why = "there is no ALSA sequencer (/dev/snd/seq cannot be opened)";
        return nullptr;
    }
    try {
        auto port = std::make_shared<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
        port->setErrorCallback(KeepRtMidiMessage);
        return port;
    } catch (const RtMidiError& error) {
        if (why) *why = error.getMessage();
        return nullptr;
    }
}

}  // namespace

RtMidiOutput::RtMidiOutput(std::shared_ptr<RtMidiOut> port) : port_(std::move(port)) {}

RtMidiOutput::~RtMidiOutput() { ResetAndClose(); }

void RtMidiOutput::Deliver(std::uint32_t message) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(message & 0xFF),
                                    static_cast<unsigned char>((message >> 8) & 0xFF),
                                    static_cast<unsigned char>((message >> 16) & 0xFF)};
    try {
        port_->sendMessage(bytes, static_cast<std::size_t>(ShortMessageLength(message)));
    } catch (const RtMidiError&) {
        // A send's result is not reported; a port that went away just drops it.
    }
}

void RtMidiOutput::Close() {
    try {
        port_->closePort();
    } catch (const RtMidiError&) {}
}

AlsaSequencerBackend::AlsaSequencerBackend(std::string clientName) : clientName_(std::move(clientName)) {}

std::vector<std::optional<std::string>> AlsaSequencerBackend::PortNames() {
    std::vector<std::optional<std::string>> names;
    if (!client_) client_ = Connect(clientName_, nullptr);
    if (!client_) return names;
    try {
        const unsigned count = client_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            try {
                name = client_->getPortName(i);
            } catch (const RtMidiError&) {}
            names.push_back(name.empty() ? std::nullopt : std::optional<std::string>(name));
        }
    } catch (const RtMidiError&) {}
    return names;
}

MidiOpenResult AlsaSequencerBackend::Open(const std::string& portName) {
    // The client of the last open is used again when it is free. When
    // anything fails with it, a fresh one tries again.
    MidiOpenResult result = OpenWith(portName, false);
    if (result.Code != MidiResult::Ok) result = OpenWith(portName, true);
    return result;
}

MidiOpenResult AlsaSequencerBackend::OpenWith(const std::string& portName, bool fresh) {
    const std::string failed = MidiResultDescription(MidiResult::PortNotOpened) + ": " + portName;
    std::string why;
    lastRtMidiMessage.clear();
    if (fresh || !client_ || client_->isPortOpen()) client_ = Connect(clientName_, &why);
    if (!client_) return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + why + ")");
    try {
        const unsigned count = client_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (client_->getPortName(i) != portName) continue;
            lastRtMidiMessage.clear();
            client_->openPort(i, clientName_ + " output");
            if (!client_->isPortOpen() || !lastRtMidiMessage.empty()) {
                why = lastRtMidiMessage.empty() ? "refused" : lastRtMidiMessage;
                if (client_->isPortOpen()) client_->closePort();
                return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + why + ")");
            }
            return MidiOpenResult::Success(std::make_unique<RtMidiOutput>(client_));
        }
    } catch (const RtMidiError& error) {
        return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + error.getMessage() + ")");
    }
    why = lastRtMidiMessage.empty() ? "the port is no longer there" : lastRtMidiMessage;
    return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + why + ")");
}

}  // namespace brimolet
