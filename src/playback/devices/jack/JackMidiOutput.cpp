#include "playback/devices/jack/JackMidiOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "playback/devices/jack/JackCycle.h"
#include "playback/timeline/SpscRing.h"

namespace brimolet {

namespace {

// libjack prints every failed attempt to reach a server, and more; a
// machine without JACK is normal. Its messages are kept instead, and the
// last one explains a failed open.
std::mutex jackMessageMutex;
std::string lastJackMessage;

void KeepJackMessage(const char* message) {
    std::lock_guard lock(jackMessageMutex);
    lastJackMessage = message ? message : "";
}

std::string TakeJackMessage() {
    std::lock_guard lock(jackMessageMutex);
    return std::exchange(lastJackMessage, {});
}

}  // namespace

void KeepJackQuiet() {
    static const bool quiet = [] {
        jack_set_error_function(KeepJackMessage);
        jack_set_info_function(KeepJackMessage);
        return true;
    }();
    (void)quiet;
}

namespace {

std::int64_t SteadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

class JackMidiClient {
public:
    // A client of the current server with its output port, not yet active;
    // null, with the reason, when the server cannot be reached.
    static std::shared_ptr<JackMidiClient> Connect(const std::string& name, std::string& why);

    std::vector<std::string> InputPorts() const {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
            for (const char** p = ports; *p; ++p) names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    }

    bool HasInputPort(const std::string& name) const {
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        return port && (jack_port_flags(port) & JackPortIsInput) &&
               std::string(jack_port_type(port)) == JACK_DEFAULT_MIDI_TYPE;
    }

    // Runs the process cycle and connects our port to the target. The first
    // messages wait in the cycle until the connection is live: one made
    // now takes effect a cycle or two later.
    bool Start(const std::string& target, std::string& why) {
        target_ = target;
        {
            std::lock_guard lock(lostMutex_);
            lostReason_.clear();
        }
        ring_.Clear();
        cycle_.Reset();
        silencesAsked_ = silencesDone_.load();
        stopping_ = false;
        steadyMinusJackUs_ = MeasureClockOffset();
        const double rate = jack_get_sample_rate(client_);
        leadMs_ = std::max(HandoverLeadMs, rate > 0 ? 2.0 * 1000.0 * jack_get_buffer_size(client_) / rate : 0.0);
        if (jack_activate(client_) != 0) {
            why = "JACK did not start our client";
            return false;
        }
        const int connected = jack_connect(client_, jack_port_name(port_), target.c_str());
        if (connected != 0 && connected != EEXIST) {
            jack_deactivate(client_);
            why = "JACK did not make the connection";
            return false;
        }
        // Only now: the disconnections of an earlier run may still be on
        // their way to us.
        active_ = true;
        return true;
    }

    // Waits until an asked silence has gone out and one more cycle has
    // passed (the reader takes it in that cycle), then deactivates.
    void Stop() {
        if (!active_) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gone_ && silencesDone_.load() < silencesAsked_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto cycle = cycles_.load();
        while (!gone_ && cycles_.load() < cycle + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        stopping_ = true;
        // Nothing to deactivate on a server that has stopped.
        if (!gone_) jack_deactivate(client_);
        active_ = false;
    }

    bool Active() const { return active_; }
    bool Gone() const { return gone_; }

    void Push(std::uint32_t message, std::int64_t dueUs) {
        Write(JackEvent{dueUs, message, static_cast<std::uint8_t>(ShortMessageLength(message)), JackEvent::Message},
              false);
    }

    void PushSilence() {
        ++silencesAsked_;
        Write(JackEvent{0, 0, 0, JackEvent::Silence}, true);
    }

    std::int64_t JackTimeOf(double steadyMs) const {
        return static_cast<std::int64_t>(std::llround(steadyMs * 1000.0)) - steadyMinusJackUs_;
    }

    double LeadMs() const { return leadMs_; }

    std::string LostReason() const {
        std::lock_guard lock(lostMutex_);
        return lostReason_;
    }

    void SetLostHandler(std::function<void()> handler) {
        std::lock_guard lock(lostMutex_);
        lostHandler_ = std::move(handler);
    }

    // A client whose server has stopped is never closed: libjack crashes
    // closing it after another client failed to open (the server not
    // running). It is kept, unused, until the process ends.
    static void Retire(JackMidiClient* client) {
        if (!client) return;
        if (client->gone_) {
            static auto* dead = new std::vector<JackMidiClient*>;
            dead->push_back(client);
            return;
        }
        delete client;
    }

private:
    JackMidiClient() = default;
    ~JackMidiClient() {
        if (active_) Stop();
        jack_client_close(client_);
    }

    static std::int64_t MeasureClockOffset() {
        // The narrowest of a few readings of both clocks.
        std::int64_t best = 0, narrowest = INT64_MAX;
        for (int i = 0; i < 5; ++i) {
            const std::int64_t before = SteadyMicroseconds();
            const auto jack = static_cast<std::int64_t>(jack_get_time());
            const std::int64_t after = SteadyMicroseconds();
            if (after - before < narrowest) {
                narrowest = after - before;
                best = (before + after) / 2 - jack;
            }
        }
        return best;
    }

    void Write(const JackEvent& event, bool mustArrive) {
        // The cycle empties the ring every period; a full one means the
        // cycle has stopped. A message is then dropped; a silence waits a
        // little, since the notes it ends would otherwise ring on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!ring_.Push(event)) {
            if (!mustArrive || gone_ || !active_ || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    void MarkLost(const std::string& why) {
        if (!active_ || stopping_) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(lostMutex_);
            if (!lostReason_.empty()) return;
            lostReason_ = "The MIDI device " + target_ + " has gone away: " + why;
            handler = lostHandler_;
        }
        if (handler) handler();
    }

    static int Process(jack_nframes_t frames, void* arg) { return static_cast<JackMidiClient*>(arg)->Cycle(frames); }

    // The port's buffer of the cycle running.
    struct PortBuffer final : MidiPortBuffer {
        void* Buffer;
        explicit PortBuffer(void* buffer) : Buffer(buffer) {}
        bool Write(std::uint32_t offset, std::uint32_t bytes, std::uint8_t size) override {
            const jack_midi_data_t data[3] = {static_cast<jack_midi_data_t>(bytes & 0xFF),
                                              static_cast<jack_midi_data_t>((bytes >> 8) & 0xFF),
                                              static_cast<jack_midi_data_t>((bytes >> 16) & 0xFF)};
            return jack_midi_event_write(Buffer, offset, data, size) == 0;
        }
    };

    // The process cycle (JACK's real-time thread): nothing here blocks or
    // allocates. The cycle's own start and length place each message.
    int Cycle(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        jack_nframes_t cycleStartFrame = 0;
        jack_time_t cycleStart = 0, nextStart = 0;
        float periodUs = 0;
        if (jack_get_cycle_times(client_, &cycleStartFrame, &cycleStart, &nextStart, &periodUs) != 0 ||
            nextStart <= cycleStart) {
            cycleStart = jack_get_time();
            nextStart = cycleStart + static_cast<jack_time_t>(1e6 * frames / jack_get_sample_rate(client_));
        }
        PortBuffer port(buffer);
        const JackCycleTimes times{static_cast<std::int64_t>(cycleStart), static_cast<std::int64_t>(nextStart), frames};
        if (cycle_.Run(ring_, times, port, jack_port_connected(port_) > 0)) silencesDone_.fetch_add(1);
        cycles_.fetch_add(1);
        return 0;
    }

    // libjack's threads, not the process cycle.
    static void Shutdown(void* arg) {
        auto* self = static_cast<JackMidiClient*>(arg);
        self->gone_ = true;
        self->MarkLost("the JACK server has stopped");
    }

    static void PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
        auto* self = static_cast<JackMidiClient*>(arg);
        if (connect || !self->active_ || self->stopping_) return;
        const bool ours =
            jack_port_by_id(self->client_, a) == self->port_ || jack_port_by_id(self->client_, b) == self->port_;
        if (ours && jack_port_connected(self->port_) == 0) self->MarkLost("its port was disconnected");
    }

    static void PortRegistration(jack_port_id_t id, int registered, void* arg) {
        auto* self = static_cast<JackMidiClient*>(arg);
        if (registered || !self->active_ || self->stopping_) return;
        jack_port_t* port = jack_port_by_id(self->client_, id);
        if (port && self->target_ == jack_port_name(port) && !self->HasInputPort(self->target_))
            self->MarkLost("its port was removed");
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::string target_;
    std::int64_t steadyMinusJackUs_ = 0;
    double leadMs_ = 0.0;

    // The sending thread's.
    std::uint64_t silencesAsked_ = 0;

    // From the sending thread to the process cycle.
    SpscRing<JackEvent, JackCycle::Capacity> ring_;

    // Shared with libjack's threads.
    std::atomic<bool> active_{false}, stopping_{false}, gone_{false};
    std::atomic<std::uint64_t> cycles_{0}, silencesDone_{0};
    mutable std::mutex lostMutex_;
    std::string lostReason_;
    std::function<void()> lostHandler_;

    // The process cycle's own.
    JackCycle cycle_;
};

std::shared_ptr<JackMidiClient> JackMidiClient::Connect(const std::string& name, std::string& why) {
    KeepJackQuiet();
    TakeJackMessage();
    jack_status_t status{};
    jack_client_t* handle = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!handle) {
        const std::string said = TakeJackMessage();
        // Without a server libjack's last line is about its own internals
        // ("JackShmReadWritePtr::~JackShmReadWritePtr - Init not done ..."):
        // the status says all the user needs.
        const bool noServer = status & JackServerFailed;
        why = noServer ? "no JACK server is running" : "JACK refused our client";
        if (!noServer && !said.empty()) why += ": " + said;
        return nullptr;
    }
    std::shared_ptr<JackMidiClient> client(new JackMidiClient, &JackMidiClient::Retire);
    client->client_ = handle;
    client->port_ = jack_port_register(handle, "output", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!client->port_ || jack_set_process_callback(handle, &JackMidiClient::Process, client.get()) ||
        jack_set_port_connect_callback(handle, &JackMidiClient::PortConnect, client.get()) ||
        jack_set_port_registration_callback(handle, &JackMidiClient::PortRegistration, client.get())) {
        why = "JACK refused our MIDI port";
        return nullptr;
    }
    jack_on_shutdown(handle, &JackMidiClient::Shutdown, client.get());
    return client;
}

JackMidiOutput::JackMidiOutput(std::shared_ptr<JackMidiClient> client, std::string portName)
    : client_(std::move(client)), portName_(std::move(portName)) {}

JackMidiOutput::~JackMidiOutput() { ResetAndClose(); }

double JackMidiOutput::LeadMs() const { return client_->LeadMs(); }

std::string JackMidiOutput::LostReason() const { return client_->LostReason(); }

void JackMidiOutput::SetLostHandler(std::function<void()> handler) { client_->SetLostHandler(std::move(handler)); }

void JackMidiOutput::Deliver(std::uint32_t message) { client_->Push(message, 0); }

void JackMidiOutput::DeliverAt(std::uint32_t message, double dueMs) {
    client_->Push(message, client_->JackTimeOf(dueMs));
}

void JackMidiOutput::SilenceDevice() { client_->PushSilence(); }

void JackMidiOutput::Close() {
    client_->Stop();
    client_->SetLostHandler({});
}

JackMidiBackend::JackMidiBackend(std::string clientName) : clientName_(std::move(clientName)) {}

JackMidiBackend::~JackMidiBackend() = default;

bool JackMidiBackend::Reconnect(std::string& why) {
    if (client_ && client_->Gone()) client_.reset();
    if (!client_) client_ = JackMidiClient::Connect(clientName_, why);
    return client_ != nullptr;
}

void JackMidiBackend::WatchPorts(std::function<void()> changed) {
    portsChanged_ = std::move(changed);
    if (watchStarting_.valid()) watchStarting_.wait();
    watchStarting_ = {};
    watch_.reset();
    if (portsChanged_) StartWatch();
}

// Opening and activating the watching client takes as long as opening our
// own (tens of milliseconds at launch): it runs on a thread of its own
// instead of holding up the caller. A port that came or went before the
// watch was up is told once it is.
void JackMidiBackend::StartWatch() {
    watchStarting_ = std::async(std::launch::async, [name = clientName_, changed = portsChanged_] {
        std::unique_ptr<JackPortWatch> watch = JackPortWatch::Start(name, changed);
        if (watch) changed();
        return watch;
    });
}

bool JackMidiBackend::Watching() {
    if (watchStarting_.valid()) {
        if (watchStarting_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
        watch_ = watchStarting_.get();
    }
    return watch_ && watch_->Alive();
}

std::vector<std::optional<std::string>> JackMidiBackend::PortNames() {
    std::string why;
    Reconnect(why);
    if (portsChanged_ && client_ && !Watching()) StartWatch();
    std::vector<std::optional<std::string>> names;
    if (client_)
        for (auto& name : client_->InputPorts()) names.emplace_back(std::move(name));
    return names;
}

void JackMidiBackend::Prepare(const std::string& portName) {
    Unprepare();
    std::string why;
    if (Reconnect(why) && !client_->Active() && client_->HasInputPort(portName) && client_->Start(portName, why))
        prepared_ = portName;
}

void JackMidiBackend::Unprepare() {
    if (prepared_.empty()) return;
    prepared_.clear();
    if (client_ && client_->Active()) client_->Stop();
}

MidiOpenResult JackMidiBackend::Open(const std::string& portName) {
    if (!prepared_.empty() && prepared_ == portName && client_ && client_->Active() && !client_->Gone() &&
        client_->LostReason().empty()) {
        prepared_.clear();
        return MidiOpenResult::Success(std::make_unique<JackMidiOutput>(client_, portName));
    }
    Unprepare();
    const std::string failed = MidiResultDescription(MidiResult::PortNotOpened) + ": " + portName;
    // A client still playing for an earlier output stays with it.
    if (client_ && client_->Active()) client_.reset();
    std::string why;
    if (!Reconnect(why)) return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + why + ")");
    if (!client_->HasInputPort(portName))
        return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (the port is no longer there)");
    if (!client_->Start(portName, why))
        return MidiOpenResult::Failure(MidiResult::PortNotOpened, failed + " (" + why + ")");
    return MidiOpenResult::Success(std::make_unique<JackMidiOutput>(client_, portName));
}

}  // namespace brimolet
