// A JACK client with one MIDI input port that keeps every message it gets.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

namespace brimolet::test {

class JackMidiRecorder {
public:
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

private:
    static int Process(std::uint32_t frames, void* self);
    void Drain();

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    std::mutex mutex_;
    std::vector<std::uint32_t> messages_;
};

}  // namespace brimolet::test
