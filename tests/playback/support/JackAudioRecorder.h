// A JACK client with one audio input port that keeps what it hears.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace brimolet::test {

class JackAudioRecorder {
public:
    // Opens client `clientName` on the current server with port "input";
    // keeps up to `seconds` of sound. Throws std::runtime_error.
    explicit JackAudioRecorder(const std::string& clientName, double seconds = 10);
    ~JackAudioRecorder();
    JackAudioRecorder(const JackAudioRecorder&) = delete;
    JackAudioRecorder& operator=(const JackAudioRecorder&) = delete;

    std::string PortName() const;
    double SampleRate() const;
    // Connects a port of another client to our input.
    bool ListenTo(const std::string& sourcePort);
    // Everything heard so far (and no longer kept here).
    std::vector<float> Take();

private:
    static int Process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    // From the process cycle to Take: samples in [head_, tail_), counted
    // from the start; each index is published by a release store.
    std::vector<float> ring_;
    std::atomic<std::size_t> head_{0}, tail_{0};
};

}  // namespace brimolet::test
