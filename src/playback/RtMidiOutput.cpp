#include "playback/RtMidiOutput.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace brimolet {

// A JACK client of our own beside RtMidi's, to see the graph. RtMidi's
// JACK output passes messages on in its next process cycle, and a new
// connection takes effect only at a later cycle: messages sent right after
// the open, or right before the close, would otherwise be lost.
class JackGraphWatch {
public:
    static std::unique_ptr<JackGraphWatch> Connect(const std::string& clientName) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open((clientName + " watch").c_str(), JackNoStartServer, &status);
        if (!client) return nullptr;
        auto watch = std::unique_ptr<JackGraphWatch>(new JackGraphWatch(client));
        jack_on_shutdown(client, &JackGraphWatch::ServerGone, watch.get());
        return watch;
    }
    ~JackGraphWatch() { jack_client_close(client_); }

    // The server has stopped; this client and RtMidi's are dead.
    bool Gone() const { return gone_; }

    // Until the target port is connected to a port of that short name.
    bool WaitConnected(const std::string& target, const std::string& ourPort, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::string suffix = ":" + ourPort;
        for (;;) {
            if (jack_port_t* port = jack_port_by_name(client_, target.c_str())) {
                if (const char** connections = jack_port_get_all_connections(client_, port)) {
                    bool found = false;
                    for (const char** c = connections; *c; ++c) {
                        const std::string name = *c;
                        found = found || (name.size() > suffix.size() &&
                                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
                    }
                    jack_free(connections);
                    if (found) return true;
                }
            }
            if (gone_ || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Until the server has run that many more process cycles (at most 1 s).
    void WaitCycles(int cycles) {
        const jack_nframes_t period = jack_get_buffer_size(client_);
        const jack_nframes_t start = jack_frame_time(client_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gone_ &&
               static_cast<jack_nframes_t>(jack_frame_time(client_) - start) < period * static_cast<jack_nframes_t>(cycles) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

private:
    explicit JackGraphWatch(jack_client_t* client) : client_(client) {}
    // JACK's thread: the server has stopped, no cycle will come.
    static void ServerGone(void* self) { static_cast<JackGraphWatch*>(self)->gone_ = true; }
    jack_client_t* client_;
    std::atomic<bool> gone_{false};
};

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

// libjack prints every failed attempt to reach a server; a machine without
// JACK is normal, so its messages are kept like RtMidi's instead.
void KeepJackMessage(const char* message) { lastRtMidiMessage = message; }

// Whether the system can start at all, checked before RtMidi tries (and
// prints its complaint on the way).
bool SystemPresent(RtMidiSystem system, std::string* why) {
    if (system == RtMidiSystem::AlsaSequencer) {
        if (access("/dev/snd/seq", R_OK | W_OK) == 0) return true;
        if (why) *why = "there is no ALSA sequencer (/dev/snd/seq cannot be opened)";
        return false;
    }
    static const bool quiet = [] {
        jack_set_error_function(KeepJackMessage);
        jack_set_info_function(KeepJackMessage);
        return true;
    }();
    return quiet;
}

// A client of that system, or null when the system is not there. RtMidi
// falls back to another system when the one asked for is not compiled in,
// so that is checked first.
std::shared_ptr<RtMidiOut> Connect(RtMidiSystem system, const std::string& clientName, std::string* why) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), ApiOf(system)) == compiled.end()) {
        if (why) *why = std::string(SystemName(system)) + " support is not built into RtMidi";
        return nullptr;
    }
    if (!SystemPresent(system, why)) return nullptr;
    try {
        auto port = std::make_shared<RtMidiOut>(ApiOf(system), clientName);
        port->setErrorCallback(KeepRtMidiMessage);
        return port;
    } catch (const RtMidiError& error) {
        if (why) *why = error.getMessage();
        return nullptr;
    }
}

// libjack crashes when a client whose server has gone is closed after
// another client failed to open (the server not running), so dead JACK
// clients are never closed: they are kept, unused, until the process ends.
void Retire(std::shared_ptr<RtMidiOut>& client, std::shared_ptr<JackGraphWatch>& watch) {
    if (watch && watch->Gone()) {
        static auto* dead = new std::vector<std::shared_ptr<void>>;
        dead->push_back(std::move(client));
        dead->push_back(std::move(watch));
    }
    client.reset();
    watch.reset();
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

RtMidiOutput::RtMidiOutput(std::shared_ptr<RtMidiOut> port, std::shared_ptr<JackGraphWatch> watch)
    : port_(std::move(port)), watch_(std::move(watch)) {}

RtMidiOutput::~RtMidiOutput() {
    ResetAndClose();
    Retire(port_, watch_);
}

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
    if (watch_) {
        if (watch_->Gone()) return;  // nothing to close on a server that has stopped
        watch_->WaitCycles(2);
    }
    try {
        port_->closePort();
    } catch (const RtMidiError&) {
    }
}

RtMidiBackend::RtMidiBackend(RtMidiSystem system, std::string clientName)
    : system_(system), clientName_(std::move(clientName)) {}

RtMidiBackend::~RtMidiBackend() { Retire(client_, watch_); }

std::vector<std::optional<std::string>> RtMidiBackend::PortNames() {
    std::vector<std::optional<std::string>> names;
    if (!client_) client_ = Connect(system_, clientName_, nullptr);
    if (!client_) return names;
    try {
        const unsigned count = client_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            try {
                name = client_->getPortName(i);
            } catch (const RtMidiError&) {
            }
            names.push_back(name.empty() ? std::nullopt : std::optional<std::string>(name));
        }
    } catch (const RtMidiError&) {
    }
    return names;
}

MidiOpenResult RtMidiBackend::Open(const std::string& portName) {
    // The client of the last open is used again when it is free: starting a
    // JACK client takes tens of milliseconds. When anything fails with it
    // (its server may have gone and come back), a fresh one tries again.
    MidiOpenResult result = OpenWith(portName, false);
    if (result.Code != MidiOk) result = OpenWith(portName, true);
    return result;
}

MidiOpenResult RtMidiBackend::OpenWith(const std::string& portName, bool fresh) {
    const std::string failed = MidiResultDescription(MidiPortNotOpened) + ": " + portName;
    std::string why;
    lastRtMidiMessage.clear();
    if (fresh || !client_ || client_->isPortOpen()) {
        Retire(client_, watch_);  // before any new client can fail to open
        client_ = Connect(system_, clientName_, &why);
    }
    if (!client_) return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + why + ")");
    if (system_ == RtMidiSystem::Jack && !watch_) watch_ = JackGraphWatch::Connect(clientName_);
    try {
        const unsigned count = client_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (client_->getPortName(i) != portName) continue;
            const std::string ourPort = clientName_ + " output";
            lastRtMidiMessage.clear();
            client_->openPort(i, ourPort);
            if (!client_->isPortOpen() || !lastRtMidiMessage.empty()) {
                why = lastRtMidiMessage.empty() ? "refused" : lastRtMidiMessage;
                if (client_->isPortOpen()) client_->closePort();
                return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + why + ")");
            }
            if (system_ == RtMidiSystem::Jack) {
                if (!watch_ || !watch_->WaitConnected(portName, ourPort, std::chrono::seconds(2))) {
                    client_->closePort();
                    return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (JACK did not make the connection)");
                }
                watch_->WaitCycles(2);
            }
            return MidiOpenResult::Success(std::make_unique<RtMidiOutput>(client_, watch_));
        }
    } catch (const RtMidiError& error) {
        return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + error.getMessage() + ")");
    }
    // RtMidi tells through its callback why it saw no ports (no server).
    why = lastRtMidiMessage.empty() ? "the port is no longer there" : lastRtMidiMessage;
    return MidiOpenResult::Failure(MidiPortNotOpened, failed + " (" + why + ")");
}

}  // namespace brimolet
