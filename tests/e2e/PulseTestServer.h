// A private PulseAudio server for one test: its own runtime folder, a null
// sink whose monitor the test records, and a socket that only this test's
// clients are pointed at (PULSE_SERVER).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brimolet::test {

class PulseTestServer {
public:
    // Starts pulseaudio with module-null-sink and module-native-protocol-unix
    // and waits until pactl reaches it; throws std::runtime_error otherwise.
    PulseTestServer();
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // "unix:<runtime folder>/native", for PULSE_SERVER.
    const std::string& Address() const { return address_; }
    const std::string& Sink() const { return sink_; }

private:
    std::string folder_;
    std::string address_;
    std::string sink_;
    pid_t pid_ = -1;
};

// Records the sink's monitor, 16-bit at 44100 Hz, mono (the mean of the
// channels) or both channels, from construction (once samples flow) until
// Stop (or destruction).
class MonitorRecording {
public:
    static constexpr int SampleRate = 44100;
    MonitorRecording(const PulseTestServer& server, const std::string& rawPath, int channels = 1);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Ends parec and reads what it wrote, as samples in -1..1 (stereo:
    // interleaved frames).
    std::vector<float> Stop();

private:
    std::string path_;
    pid_t pid_ = -1;
};

}  // namespace brimolet::test
