// JACK's MIDI input ports, played into through libjack directly. Each
// message is written in the process cycle, and at the frame offset, of its
// due moment; messages are handed over HandoverLeadMs early for that.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "playback/devices/MidiDevices.h"
#include "playback/devices/jack/JackPortWatch.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

// libjack's messages (a failed attempt to reach a server, and more) are
// kept for the JACK backend's error texts, never printed: a machine without
// JACK is normal. Any client of ours opens after this.
void KeepJackQuiet();

// Our JACK client with its one MIDI output port; defined in the .cpp.
class JackMidiClient;

class JackMidiOutput final : public MidiOutput {
public:
    JackMidiOutput(std::shared_ptr<JackMidiClient> client, std::string portName);
    ~JackMidiOutput() override;

    // HandoverLeadMs, or two periods of the server when that is longer.
    double LeadMs() const override;
    std::string LostReason() const override;
    void SetLostHandler(std::function<void()> handler) override;

protected:
    void Deliver(std::uint32_t message) override;
    void DeliverAt(std::uint32_t message, double dueMs) override;
    // Drops what is still waiting for its moment, then turns off, in the
    // process cycle, every note that went out and resets the channels.
    void SilenceDevice() override;
    // Waits until the reset has left, then deactivates the client: a
    // stopped program runs no JACK cycles.
    void Close() override;

private:
    std::shared_ptr<JackMidiClient> client_;
    std::string portName_;
};

// The MIDI input ports of the JACK server that JACK_DEFAULT_SERVER names.
// No server: no ports, and an open says why; that is not an error. The
// client is kept between opens (starting one takes tens of milliseconds)
// and made anew when its server has gone.
class JackMidiBackend : public MidiBackend {
public:
    explicit JackMidiBackend(std::string clientName = "Brimolet");
    ~JackMidiBackend() override;
    std::vector<std::optional<std::string>> PortNames() override;
    MidiOpenResult Open(const std::string& portName) override;
    // Activates the client and connects it to the port ahead of the Open:
    // the connection is live by the first message.
    void Prepare(const std::string& portName) override;
    void Unprepare() override;
    // Through a watching client of its own (JackPortWatch), started on a
    // thread of its own and anew by a listing after its server came back.
    void WatchPorts(std::function<void()> changed) override;

private:
    // A client of the current server: the kept one unless its server has
    // gone. False, with the reason, when none can be had.
    bool Reconnect(std::string& why);
    void StartWatch();
    // Whether a watch is up or on its way.
    bool Watching();
    std::string clientName_;
    std::shared_ptr<JackMidiClient> client_;
    std::string prepared_;  // the port the active client is connected to, not yet opened
    std::function<void()> portsChanged_;
    std::unique_ptr<JackPortWatch> watch_;
    std::future<std::unique_ptr<JackPortWatch>> watchStarting_;  // a watch being started
};

}  // namespace brimolet
