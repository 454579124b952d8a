// A JACK client with one MIDI input port that keeps every message it gets.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "playback/timeline/SpscRing.h"

namespace brimolet::test {

class JackMidiRecorder {
public:
    // A message and its moment on JACK's clock (microseconds, the clock of
    // jack_get_time): its cycle's start plus its frame offset, by that
    // cycle's own times.
    struct Arrival {
        std::uint32_t Message;
        double JackUs;
    };

    // Opens client `clientName` on the current server with port "input";
    // throws std::runtime_error when the server cannot be reached.
    explicit JackMidiRecorder(const std::string& clientName);
    ~JackMidiRecorder();
    JackMidiRecorder(const JackMidiRecorder&) = delete;
    JackMidiRecorder& operator=(const JackMidiRecorder&) = delete;

    std::string PortName() const;
    // The messages received so far, packed like short messages (status in
    // bits 0..7); longer messages are not expected here.
    std::vector<std::uint32_t> Messages();
    // Waits until at least `count` messages have arrived or the time is up.
    std::vector<std::uint32_t> WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every message so far with its moment.
    std::vector<Arrival> Arrivals();

private:
    static int Process(std::uint32_t frames, void* self);
    void Drain();

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::unique_ptr<SpscRing<Arrival, 4096>> ring_ = std::make_unique<SpscRing<Arrival, 4096>>();
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

}  // namespace brimolet::test
