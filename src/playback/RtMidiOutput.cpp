#include "playback/RtMidiOutput.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>

namespace brimolet {

namespace {

RtMidi::Api ApiOf(RtMidiSystem system) {
    return system == RtMidiSystem::AlsaSequencer ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

const char* SystemName(RtMidiSystem system) {
    return system == RtMidiSystem::AlsaSequencer ? "ALSA sequencer" : "JACK";
}

// Once a callback is set RtMidi reports its warnings and errors through it
// instead of printing or throwing; we keep the last one for our result.
thread_local std::string lastRtMidiMessage;

void KeepRtMidiMessage(RtMidiError::Type, const std::string& message, void*) { lastRtMidiMessage = message; }

// A client of that system, or null when the system is not there. RtMidi
// falls back to another system when the one asked for is not compiled in,
// so that is checked first.
std::unique_ptr<RtMidiOut> Connect(RtMidiSystem system, const std::string& clientName, std::string* why) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), ApiOf(system)) == compiled.end()) {
        if (why) *why = std::string(SystemName(system)) + " support is not built into RtMidi";
        return nullptr;
    }
    try {
        auto port = std::make_unique<RtMidiOut>(ApiOf(system), clientName);
        port->setErrorCallback(KeepRtMidiMessage);
        return port;
    } catch (const RtMidiError& error) {
        if (why) *why = error.getMessage();
        return nullptr;
    }
}

}  // namespace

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

RtMidiOutput::RtMidiOutput(std::unique_ptr<RtMidiOut> port) : port_(std::move(port)) {}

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
    } catch (const RtMidiError&) {
    }
}

RtMidiBackend::RtMidiBackend(RtMidiSystem system, std::string clientName)
    : system_(system), clientName_(std::move(clientName)) {}

std::vector<std::optional<std::string>> RtMidiBackend::PortNames() {
    std::vector<std::optional<std::string>> names;
    auto client = Connect(system_, clientName_, nullptr);
    if (!client) return names;
    try {
        const unsigned count = client->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            try {
                name = client->getPortName(i);
            } catch (const RtMidiError&) {
            }
            names.push_back(name.empty() ? std::nullopt : std::optional<std::string>(name));
        }
    } catch (const RtMidiError&) {
    }
    return names;
}

MidiOpenResult RtMidiBackend::Open(const std::string& portName) {
    const std::string failed = MidiResultDescription(MidiPortNotOpened) + ": " + portName;
    std::string why;
    auto client = Connect(system_, clientName_, &why);
    if (!client) return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + why + ")");
    try {
        const unsigned count = client->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (client->getPortName(i) != portName) continue;
            lastRtMidiMessage.clear();
            client->openPort(i, clientName_ + " output");
            if (client->isPortOpen())
                return MidiOpenResult::Success(std::make_unique<RtMidiOutput>(std::move(client)));
            why = lastRtMidiMessage.empty() ? "refused" : lastRtMidiMessage;
            return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + why + ")");
        }
    } catch (const RtMidiError& error) {
        return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + error.getMessage() + ")");
    }
    return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (the port is no longer there)");
}

}  // namespace brimolet
