#include "JackAudioRecorder.h"

#include <stdexcept>

namespace brimolet::test {

JackAudioRecorder::JackAudioRecorder(const std::string& clientName, double seconds) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (!client_) throw std::runtime_error("JACK audio recorder " + clientName + " could not connect to the server");
    ring_ = jack_ringbuffer_create(static_cast<std::size_t>(seconds * jack_get_sample_rate(client_)) * sizeof(float));
    port_ = jack_port_register(client_, "input", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!ring_ || !port_ || jack_set_process_callback(client_, &JackAudioRecorder::Process, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
        throw std::runtime_error("JACK audio recorder " + clientName + " could not start");
    }
}

JackAudioRecorder::~JackAudioRecorder() {
    jack_deactivate(client_);
    jack_client_close(client_);
    jack_ringbuffer_free(ring_);
}

std::string JackAudioRecorder::PortName() const { return jack_port_name(port_); }

double JackAudioRecorder::SampleRate() const { return jack_get_sample_rate(client_); }

bool JackAudioRecorder::ListenTo(const std::string& sourcePort) {
    return jack_connect(client_, sourcePort.c_str(), jack_port_name(port_)) == 0;
}

int JackAudioRecorder::Process(jack_nframes_t frames, void* self) {
    auto* recorder = static_cast<JackAudioRecorder*>(self);
    const auto* samples = static_cast<const char*>(jack_port_get_buffer(recorder->port_, frames));
    const std::size_t bytes = frames * sizeof(float);
    if (jack_ringbuffer_write_space(recorder->ring_) >= bytes) jack_ringbuffer_write(recorder->ring_, samples, bytes);
    return 0;
}

std::vector<float> JackAudioRecorder::Take() {
    std::vector<float> samples(jack_ringbuffer_read_space(ring_) / sizeof(float));
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float));
    return samples;
}

}  // namespace brimolet::test
